/* The yardstick of bench/whole_process.sh: a C program that makes the
 * system calls that d88cut makes on the benchmark set
 * (make_sample_image --whole-disks), as strace shows them, and nothing
 * else. It opens the image, reads the same blocks at the same positions,
 * prints lines on standard output, and makes the five files as d88cut does:
 * each created under a temporary name, written, closed and renamed over the
 * final name. The bytes it writes are whatever its reads brought; it does
 * not look at them. Linked with the C library alone, the difference in time
 * between it and d88cut is d88cut's own cost of starting and of its work.
 *   same_calls IMAGE
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlockSize = 8192 };

struct Read {
  long position;
  size_t count;
};

struct Output {
  const char* name;
  const char* temporaryName;
  size_t size;
};

/* Indexing the file: the probe of its first byte, then the block of each
 * disk header and the block past the last disk. */
static const struct Read kIndexReads[] = {
    {0, 1}, {1, kBlockSize - 1}, {344064, kBlockSize}, {696320, kBlockSize}, {1040384, kBlockSize},
};

static char theBlock[kBlockSize];

static int readAt(int fd, long position, size_t count) {
  size_t done = 0;
  if (lseek(fd, position, SEEK_SET) < 0) {
    return -1;
  }
  while (done < count) {
    const ssize_t got = read(fd, theBlock + done, count - done);
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += (size_t)got;
  }
  return 0;
}

static int readAll(int fd, const struct Read* reads, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i) {
    if (readAt(fd, reads[i].position, reads[i].count) != 0) {
      return -1;
    }
  }
  return 0;
}

static int printLine(const char* line) {
  static int started = 0;
  const size_t length = strlen(line);
  if (!started) {
    /* What the C stream of standard output asks before its first line. */
    struct stat status;
    (void)fstat(STDOUT_FILENO, &status);
    (void)isatty(STDOUT_FILENO);
    started = 1;
  }
  return write(STDOUT_FILENO, line, length) == (ssize_t)length ? 0 : -1;
}

static int writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done);
    if (written <= 0) {
      return -1;
    }
    done += (size_t)written;
  }
  return 0;
}

/* A C stream over the new file (fdopen asks for its flags, its first write
 * for its block size) sends whole 4 KiB buffers straight through and keeps
 * the rest until it is closed. */
static int save(const struct Output* output) {
  static char data[16384];
  enum { kStreamBuffer = 4096 };
  const size_t whole = output->size - output->size % kStreamBuffer;
  struct stat status;
  char line[64];
  int fd;
  (void)snprintf(line, sizeof line, "cutting ... %s\n", output->name);
  if (printLine(line) != 0) {
    return -1;
  }
  fd = open(output->temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return -1;
  }
  if (fcntl(fd, F_GETFL) < 0 || fstat(fd, &status) != 0 || writeAll(fd, data, whole) != 0 ||
      writeAll(fd, data + whole, output->size - whole) != 0) {
    (void)close(fd);
    return -1;
  }
  if (close(fd) != 0) {
    return -1;
  }
  return rename(output->temporaryName, output->name);
}

struct Disk {
  const char* foundLine;
  struct Read reads[4];
  size_t readCount;
  struct Output outputs[3];
  size_t outputCount;
};

/* For each disk: its header's block again when it is selected, then the
 * blocks of the runs it cuts. */
static const struct Disk kDisks[] = {
    {"1 program disk\n",
     {{0, kBlockSize}, {221184, kBlockSize}, {229376, kBlockSize}},
     3,
     {{"DRIVER", "DRIVER.0.tmp", 1280},
      {"MUS00", "MUS00.0.tmp", 4352},
      {"MUS01", "MUS01.0.tmp", 3584}},
     3},
    {"2 campaign disk\n",
     {{344064, kBlockSize}, {409600, kBlockSize}},
     2,
     {{"MUS02", "MUS02.0.tmp", 3584}},
     1},
    {"3 map collection campaign disk\n",
     {{696320, kBlockSize}, {753664, kBlockSize}, {761856, kBlockSize}, {770048, kBlockSize}},
     4,
     {{"MUS03", "MUS03.0.tmp", 10752}},
     1},
};

int main(int argc, char** argv) {
  size_t disk;
  int fd;
  if (argc != 2) {
    (void)fprintf(stderr, "usage: same_calls IMAGE\n");
    return 1;
  }
  fd = open(argv[1], O_RDONLY);
  if (fd < 0 || readAll(fd, kIndexReads, sizeof kIndexReads / sizeof kIndexReads[0]) != 0) {
    return 1;
  }
  for (disk = 0; disk < sizeof kDisks / sizeof kDisks[0]; ++disk) {
    const struct Disk* d = &kDisks[disk];
    size_t i;
    if (readAt(fd, d->reads[0].position, d->reads[0].count) != 0 || printLine(d->foundLine) != 0 ||
        readAll(fd, d->reads + 1, d->readCount - 1) != 0) {
      return 1;
    }
    for (i = 0; i < d->outputCount; ++i) {
      if (save(&d->outputs[i]) != 0) {
        return 1;
      }
    }
  }
  return close(fd) == 0 ? 0 : 1;
}

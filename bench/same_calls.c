/* The yardstick of bench/whole_process.sh: a C program that makes the
 * system calls that d88cut makes on the benchmark set
 * (make_sample_image --whole-disks), as strace shows them, and nothing
 * else. It looks at the image and opens it as d88cut does, reads the same
 * blocks at the same positions, prints lines on standard output through
 * the C stream, and makes the five files as d88cut does on Linux: the
 * first save puts a handler in place for each signal that ends the
 * process; each file is written without a name, then, with those signals
 * held back, given a free temporary name and renamed over its own. The
 * bytes it writes are whatever its reads brought; it does not look at
 * them. Linked with the C library alone, the difference in time between
 * it and d88cut is d88cut's own cost of starting and of its work.
 *   same_calls IMAGE
 */
#define _GNU_SOURCE

#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlockSize = 8192 };

struct Read {
  long position;
  size_t count;
};

struct Output {
  const char* name;
  size_t size;
};

/* Indexing the file: the block of each disk header and the block past the
 * last disk (the look at the last byte comes first, at open). */
static const struct Read kIndexReads[] = {
    {0, kBlockSize}, {344064, kBlockSize}, {696320, kBlockSize}, {1040384, kBlockSize}};

static unsigned char theBlock[kBlockSize];
static char theTempName[64];
static volatile sig_atomic_t theTempNamed = 0;

static int readAll(int fd, const struct Read* reads, size_t count) {
  size_t i;
  for (i = 0; i < count; ++i) {
    if (pread(fd, theBlock, reads[i].count, reads[i].position) < 0) {
      return -1;
    }
  }
  return 0;
}

/* As d88cut's console: each line through the stream, flushed at once. */
static int printLine(const char* line) {
  return fputs(line, stdout) >= 0 && fflush(stdout) == 0 ? 0 : -1;
}

static void removeTemporaryAndEnd(int signalNumber) {
  struct sigaction defaultAction;
  if (theTempNamed) {
    (void)unlink(theTempName);
  }
  memset(&defaultAction, 0, sizeof defaultAction);
  defaultAction.sa_handler = SIG_DFL;
  (void)sigaction(signalNumber, &defaultAction, NULL);
  (void)raise(signalNumber);
}

/* The signals d88cut cleans up after: every one that can be caught and
 * ends the process by default, the real-time ones too. */
static sigset_t cleanedSignals(void) {
  static const int kListed[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM,   SIGXCPU, SIGXFSZ, SIGSYS,  SIGVTALRM,
                                SIGPROF, SIGSTKFLT, SIGPOLL, SIGPWR};
  sigset_t set;
  size_t i;
  int signalNumber;
  sigemptyset(&set);
  for (i = 0; i < sizeof kListed / sizeof kListed[0]; ++i) {
    sigaddset(&set, kListed[i]);
  }
  for (signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

/* Once a process: one call a signal, with the signals held meanwhile. */
static void installHandlers(const sigset_t* cleaned) {
  struct sigaction cleanup;
  sigset_t before;
  int signalNumber;
  memset(&cleanup, 0, sizeof cleanup);
  cleanup.sa_handler = removeTemporaryAndEnd;
  cleanup.sa_mask = *cleaned;
  (void)sigprocmask(SIG_BLOCK, cleaned, &before);
  for (signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
    struct sigaction previous;
    if (sigismember(cleaned, signalNumber) == 1 &&
        sigaction(signalNumber, &cleanup, &previous) == 0 && previous.sa_handler != SIG_DFL) {
      (void)sigaction(signalNumber, &previous, NULL);
    }
  }
  (void)sigprocmask(SIG_SETMASK, &before, NULL);
}

static int save(const struct Output* output) {
  static char data[16384];
  static int installed = 0;
  static sigset_t cleaned;
  char line[64];
  char fdPath[32];
  uint64_t word = 0;
  struct stat status;
  sigset_t before;
  FILE* stream;
  int fd;
  int placed;
  (void)snprintf(line, sizeof line, "cutting ... %s\n", output->name);
  if (printLine(line) != 0) {
    return -1;
  }
  /* What stands under the name, then the handlers, at the first save. */
  (void)lstat(output->name, &status);
  if (!installed) {
    cleaned = cleanedSignals();
    installHandlers(&cleaned);
    installed = 1;
  }
  fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  stream = fd < 0 ? NULL : fdopen(fd, "wb");
  if (stream == NULL || fwrite(data, 1, output->size, stream) != output->size ||
      fflush(stream) != 0) {
    return -1;
  }
  (void)sigprocmask(SIG_BLOCK, &cleaned, &before);
  (void)getrandom(&word, sizeof word, GRND_NONBLOCK);
  (void)snprintf(theTempName, sizeof theTempName, "%s.%012llx.tmp", output->name,
                 (unsigned long long)(word & 0xFFFFFFFFFFFFull));
  (void)snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd);
  placed = linkat(AT_FDCWD, fdPath, AT_FDCWD, theTempName, AT_SYMLINK_FOLLOW) == 0;
  theTempNamed = placed;
  placed = fclose(stream) == 0 && placed && rename(theTempName, output->name) == 0;
  theTempNamed = 0;
  (void)sigprocmask(SIG_SETMASK, &before, NULL);
  return placed ? 0 : -1;
}

struct Disk {
  const char* foundLine;
  struct Read reads[4];
  size_t readCount;
  struct Output outputs[3];
  size_t outputCount;
};

/* For each disk: its header's block again when it is selected, unless the
 * stream still holds it (the first disk's), then the blocks of the runs
 * it cuts. */
static const struct Disk kDisks[] = {
    {"1 program disk\n",
     {{221184, kBlockSize}, {229376, kBlockSize}},
     2,
     {{"DRIVER", 1280}, {"MUS00", 4352}, {"MUS01", 3584}},
     3},
    {"2 campaign disk\n", {{344064, kBlockSize}, {409600, kBlockSize}}, 2, {{"MUS02", 3584}}, 1},
    {"3 map collection campaign disk\n",
     {{696320, kBlockSize}, {753664, kBlockSize}, {761856, kBlockSize}, {770048, kBlockSize}},
     4,
     {{"MUS03", 10752}},
     1},
};

/* As d88cut opens an image: a look at the path, an open that does not
 * wait, a look at what was opened, blocking reads again, and a read of the
 * last byte and the one past it. */
static int openImage(const char* path) {
  struct stat status;
  int fd;
  int flags;
  if (stat(path, &status) != 0) {
    return -1;
  }
  fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &status) != 0 || (flags = fcntl(fd, F_GETFL)) == -1 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
      pread(fd, theBlock, 2, status.st_size - 1) != 1) {
    return -1;
  }
  return fd;
}

int main(int argc, char** argv) {
  size_t disk;
  int fd;
  if (argc != 2) {
    (void)fprintf(stderr, "usage: same_calls IMAGE\n");
    return 1;
  }
  fd = openImage(argv[1]);
  if (fd < 0 || readAll(fd, kIndexReads, sizeof kIndexReads / sizeof kIndexReads[0]) != 0) {
    return 1;
  }
  for (disk = 0; disk < sizeof kDisks / sizeof kDisks[0]; ++disk) {
    const struct Disk* d = &kDisks[disk];
    const size_t first = disk == 0 ? 0 : 1; /* the header's block, read before the line */
    size_t i;
    if (readAll(fd, d->reads, first) != 0 || printLine(d->foundLine) != 0 ||
        readAll(fd, d->reads + first, d->readCount - first) != 0) {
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

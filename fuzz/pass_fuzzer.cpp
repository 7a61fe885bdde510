// Fuzz target for the whole pass of d88cut over one image. Output files go
// to a scratch directory made once; after each input it must hold nothing
// but files of the set, each exactly as long as its entry says, and it is
// emptied for the next input.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88cut.h"
#include "memory_image.h"

namespace {

struct Expected {
  const char* name;
  long size;
};
constexpr Expected kFiles[] = {
    {"DRIVER", 1280}, {"MUS00", 4352}, {"MUS01", 3584}, {"MUS02", 3584}, {"MUS03", 10752}};

const Expected* findExpected(const char* name) {
  for (const Expected& file : kFiles) {
    if (std::strcmp(file.name, name) == 0) {
      return &file;
    }
  }
  return nullptr;
}

// Checks and removes whatever the pass left in the scratch directory.
void checkAndEmpty(const char* dir) {
  DIR* listing = opendir(dir);
  if (listing == nullptr) {
    std::abort();
  }
  char path[4096];
  while (dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    std::snprintf(path, sizeof path, "%s/%s", dir, entry->d_name);
    struct stat info {};
    const Expected* expected = findExpected(entry->d_name);
    if (expected == nullptr || stat(path, &info) != 0 || info.st_size != expected->size) {
      std::fprintf(stderr, "stray or wrong-sized file: %s\n", entry->d_name);
      std::abort();
    }
    unlink(path);
  }
  closedir(listing);
}

struct Scratch {
  char dir[64] = "/tmp/d88cut-fuzz-XXXXXX";
  std::FILE* sink = nullptr;

  Scratch() {
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
      std::abort();
    }
    sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
      std::abort();
    }
  }
  ~Scratch() {
    checkAndEmpty(dir);
    rmdir(dir);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;  // the process works in it from the first input on
  static d88fuzz::MemoryImage image;
  image.assign(data, size);
  const char* argv[] = {"d88cut", image.path(), nullptr};
  const int status = d88cut::runD88cut(2, argv, scratch.sink, scratch.sink);
  if (status != 0) {
    std::abort();  // nothing in an image can make creating the files fail
  }
  checkAndEmpty(scratch.dir);
  return 0;
}

#include "output_file.h"

#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace d88cut {

namespace {

constexpr int kTempNameAttempts = 100;

// Opens `path` for binary writing only if no file of that name exists yet.
std::FILE* createExclusive(const char* path) {
#if defined(_WIN32)
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    _close(fd);
  }
#else
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) {
    ::close(fd);
  }
#endif
  if (stream == nullptr) {
    (void)std::remove(path);  // best effort: the name is ours alone
  }
  return stream;
}

// Renames `from` over `to`, replacing a file that stands there.
bool replaceFile(const char* from, const char* to) {
#if defined(_WIN32)
  // The C rename refuses to replace an existing file here.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from, to) == 0;
#endif
}

// Creates the first free temporary name "NAME.K.tmp" and opens it.
std::FILE* createTemporary(const char* name, char* tempName, size_t tempNameSize) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const int length = std::snprintf(tempName, tempNameSize, "%s.%d.tmp", name, attempt);
    if (length < 0 || static_cast<size_t>(length) >= tempNameSize) {
      return nullptr;
    }
    errno = 0;
    std::FILE* stream = createExclusive(tempName);
    if (stream != nullptr) {
      return stream;
    }
    if (errno != EEXIST) {
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

SaveResult saveFile(const char* name, const uint8_t* data, size_t size) {
  char tempName[256];
  std::FILE* stream = createTemporary(name, tempName, sizeof tempName);
  if (stream == nullptr) {
    return SaveResult::kNotCreated;
  }
  const bool written = std::fwrite(data, 1, size, stream) == size;
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) {
    (void)std::remove(tempName);  // best effort: the name is ours alone
    return SaveResult::kNotWritten;
  }
  if (!replaceFile(tempName, name)) {
    (void)std::remove(tempName);  // best effort: the name is ours alone
    return SaveResult::kNotCreated;
  }
  return SaveResult::kSaved;
}

}  // namespace d88cut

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
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace d88cut {

namespace {

constexpr int kTempNameAttempts = 100;

#if defined(_WIN32)
using FileMode = int;
constexpr FileMode kNewFileMode = _S_IREAD | _S_IWRITE;
#else
using FileMode = mode_t;
// A new file gets what the umask leaves of this, as a truncated one would.
constexpr FileMode kNewFileMode = 0666;
// The bits a replacement takes over: read, write and execute. Set-ID and
// sticky bits are not carried over, as writing into the old file would have
// cleared the set-ID bits.
constexpr FileMode kCarriedModeBits = 0777;
#endif

// What stands under an output name, as far as replacing it goes.
struct OldFile {
  bool mayReplace = true;
  bool lendsMode = false;        // the new file takes `mode` exactly
  FileMode mode = kNewFileMode;  // for the new file
};

// A regular file under `name` lends its permission bits to the new file,
// unless the user may not write it: then it is not replaced, as it could
// not have been truncated. Links and other kinds of file are replaced by a
// new file of the usual mode (a directory then fails the rename).
OldFile inspectOldFile(const char* name) {
  OldFile old;
#if defined(_WIN32)
  // The read-only attribute is the one permission bit; MoveFileExA would
  // refuse such a file anyway, but only after the new file was written.
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    old.mayReplace = false;
  }
#else
  struct stat status {};
  if (::lstat(name, &status) != 0 || !S_ISREG(status.st_mode)) {
    return old;
  }
  old.lendsMode = true;
  old.mode = status.st_mode & kCarriedModeBits;
  old.mayReplace = ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
#endif
  return old;
}

// Opens `path` for binary writing only if no file of that name exists yet,
// with the permission bits that `old` gives it.
std::FILE* createExclusive(const char* path, const OldFile& old) {
#if defined(_WIN32)
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, old.mode);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, "wb");
  if (stream == nullptr) {
    _close(fd);
  }
#else
  // Created through the umask, so never wider than the old file even for a
  // moment; its bits are then set exactly, whatever the umask.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.mode);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* stream = nullptr;
  if (!old.lendsMode || ::fchmod(fd, old.mode) == 0) {
    stream = fdopen(fd, "wb");
  }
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
std::FILE* createTemporary(const char* name, const OldFile& old, char* tempName,
                           size_t tempNameSize) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const int length = std::snprintf(tempName, tempNameSize, "%s.%d.tmp", name, attempt);
    if (length < 0 || static_cast<size_t>(length) >= tempNameSize) {
      return nullptr;
    }
    errno = 0;
    std::FILE* stream = createExclusive(tempName, old);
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
  const OldFile old = inspectOldFile(name);
  if (!old.mayReplace) {
    return SaveResult::kNotCreated;
  }
  char tempName[256];
  std::FILE* stream = createTemporary(name, old, tempName, sizeof tempName);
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

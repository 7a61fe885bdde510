#include "output_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif
#endif

namespace d88cut {

SaveSeams theSaveSeams;

namespace {

// Random names are all but never taken; the bound only ends the search in a
// directory where no name can be made at all.
constexpr int kTempNameAttempts = 100;
constexpr int kWordDigits = 12;  // 48 random bits in each name
// The longest path the system takes (PATH_MAX, its NUL left out) and the
// longest name in a directory (NAME_MAX), in bytes. A temporary name is
// made to fit both, whatever the length of the name it stands beside.
constexpr size_t kLongestPath = 4095;
constexpr size_t kLongestName = 255;
constexpr size_t kTempSuffixSize = 1 + kWordDigits + 4;  // ".XXXXXXXXXXXX.tmp"
constexpr size_t kTempNameSize = kLongestPath + 1;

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

// --- the temporary file as the signal handler sees it ---------------------

// The name of the temporary file while it has one. A save changes these only
// with the signals held back, so the handler never removes a name that is
// not (or not yet) the save's own.
char theTempName[kTempNameSize];
volatile std::sig_atomic_t theTempNamed = 0;
#if defined(_WIN32)
// A file that is open cannot be removed here, and Ctrl-C runs the handler on
// a thread of its own while the save goes on.
volatile int theTempFd = -1;
// theTempName for the wide-character calls: names are UTF-8, as every path
// of the commands, and the ANSI calls would take them in the code page.
wchar_t theTempNameWide[kTempNameSize];

// `name` for the wide-character calls; empty where it is not UTF-8 (or is
// too long), which every call then refuses. UTF-16 never takes more units
// than UTF-8 takes bytes.
struct WideName {
  explicit WideName(const char* name) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, text, kTempNameSize) == 0) {
      text[0] = L'\0';
    }
  }
  wchar_t text[kTempNameSize];
};
#endif

// Removes the temporary file by its name; best effort: the name is ours
// alone.
void removeTempFile() {
#if defined(_WIN32)
  (void)_wremove(theTempNameWide);
#else
  (void)std::remove(theTempName);
#endif
}

// Every signal that can be caught and whose default action ends the
// process; the stop signals leave it to go on, and so leave nothing.
#if defined(_WIN32)
constexpr int kCleanedSignals[] = {
    SIGINT,
    SIGTERM,
    SIGABRT,
#if defined(SIGBREAK)
    SIGBREAK,
#endif
};
#else
constexpr int kCleanedSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,    SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGSYS, SIGVTALRM, SIGPROF,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPOLL)
    SIGPOLL,
#elif defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
#if defined(SIGLOST)
    SIGLOST,
#endif
};
#endif
constexpr int kListedSignalCount = sizeof kCleanedSignals / sizeof kCleanedSignals[0];
#if defined(SIGRTMIN) && defined(SIGRTMAX)
// The real-time signals, whose numbers are known only at run time; each
// ends the process by default.
constexpr int kMostRealTimeSignals = 64;
#else
constexpr int kMostRealTimeSignals = 0;
#endif
constexpr int kMostCleanedSignals = kListedSignalCount + kMostRealTimeSignals;

// The signals cleaned up after, into `signals` (kMostCleanedSignals of
// room); returns how many.
int cleanedSignals(int* signals) {
  int count = 0;
  for (int signalNumber : kCleanedSignals) {
    signals[count++] = signalNumber;
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX && count < kMostCleanedSignals;
       ++signalNumber) {
    signals[count++] = signalNumber;
  }
#endif
  return count;
}

// Only async-signal-safe calls: the process is in the middle of a save.
void removeTemporaryAndEnd(int signalNumber) {
#if defined(_WIN32)
  if (theTempFd >= 0) {
    (void)_close(theTempFd);
  }
  if (theTempNamed != 0) {
    (void)_wunlink(theTempNameWide);
  }
  (void)std::signal(signalNumber, SIG_DFL);
#else
  if (theTempNamed != 0) {
    (void)::unlink(theTempName);
  }
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  (void)::sigaction(signalNumber, &defaultAction, nullptr);  // not counted: the process ends
#endif
  // Held back until the handler returns, then delivered with its default
  // action: the process ends as the signal would have ended it.
  (void)std::raise(signalNumber);
}

#if !defined(_WIN32)
sigset_t cleanedSignalSet() {
  int signals[kMostCleanedSignals];
  const int count = cleanedSignals(signals);
  sigset_t set;
  sigemptyset(&set);
  for (int i = 0; i < count; ++i) {
    sigaddset(&set, signals[i]);
  }
  return set;
}
#endif

// Every call that reads or changes a signal's action or the signal mask
// goes through these, which count them for signalCallsMade().
int64_t theSignalCalls = 0;

#if !defined(_WIN32)
int signalAction(int signalNumber, const struct sigaction* action, struct sigaction* previous) {
  ++theSignalCalls;
  return ::sigaction(signalNumber, action, previous);
}

int signalMask(int how, const sigset_t* set, sigset_t* previous) {
  ++theSignalCalls;
  return ::sigprocmask(how, set, previous);
}
#endif

// Whether this process has put the handler in place (a forked child
// forgets it: its actions may be changed before it saves, and are looked
// at again).
bool theHandlersInstalled = false;

#if !defined(_WIN32)
void forgetHandlersInChild() { theHandlersInstalled = false; }
#endif

// At the first save of a process, the handler takes the place of each
// cleaned signal's default action, and stays for the life of the process:
// once no temporary file exists it ends the process as the default action
// would, so that a save costs no call to put it in place and take it away.
// Ignored and caught signals stay as their owner set them.
void installCleanupOnce() {
  if (theHandlersInstalled) {
    return;
  }
  theHandlersInstalled = true;
  int signals[kMostCleanedSignals];
  const int count = cleanedSignals(signals);
#if defined(_WIN32)
  for (int i = 0; i < count; ++i) {
    ++theSignalCalls;
    const auto previous = std::signal(signals[i], removeTemporaryAndEnd);
    if (previous != SIG_DFL && previous != SIG_ERR) {
      ++theSignalCalls;
      (void)std::signal(signals[i], previous);
    }
  }
#else
  static bool theForkSeen = false;
  if (!theForkSeen) {
    theForkSeen = ::pthread_atfork(nullptr, nullptr, forgetHandlersInChild) == 0;
  }
  const sigset_t all = cleanedSignalSet();  // no second cleanup inside the first
  struct sigaction cleanup {};
  cleanup.sa_handler = removeTemporaryAndEnd;
  cleanup.sa_mask = all;
  // One call a signal sets the handler and tells what it took the place
  // of; an action other than the default is put back at once. The signals
  // wait meanwhile, so that none meets the handler in place of its owner's.
  sigset_t before;
  (void)signalMask(SIG_BLOCK, &all, &before);
  for (int i = 0; i < count; ++i) {
    struct sigaction previous {};
    if (signalAction(signals[i], &cleanup, &previous) == 0 &&
        ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)) {
      (void)signalAction(signals[i], &previous, nullptr);
    }
  }
  (void)signalMask(SIG_SETMASK, &before, nullptr);
#endif
}

// Holds the cleaned signals back while the temporary file's name changes
// hands, so that the handler's record always matches the directory. Keeps
// errno, which the caller reads after the call that this brackets. Held
// within a stretch already held, it costs nothing: the mask is changed
// once around each stretch.
#if !defined(_WIN32)
int theHeldDepth = 0;
#endif

class SignalsHeld {
 public:
  SignalsHeld() {
#if !defined(_WIN32)
    if (theHeldDepth++ == 0) {
      const sigset_t set = cleanedSignalSet();
      (void)signalMask(SIG_BLOCK, &set, &theSaved);
    }
#endif
  }
  ~SignalsHeld() {
#if !defined(_WIN32)
    if (--theHeldDepth == 0) {
      const int savedErrno = errno;
      (void)signalMask(SIG_SETMASK, &theSaved, nullptr);
      errno = savedErrno;
    }
#endif
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

#if !defined(_WIN32)
 private:
  static sigset_t theSaved;  // the mask before the outermost hold
#endif
};

#if !defined(_WIN32)
sigset_t SignalsHeld::theSaved{};
#endif

void tellTemporaryMade(const char* tempName) {
  if (theSaveSeams.temporaryMade != nullptr) {
    theSaveSeams.temporaryMade(tempName);
  }
}

// Removes the named temporary file and forgets its name.
void removeTemporary() {
  const SignalsHeld held;
  removeTempFile();
  theTempNamed = 0;
}

// --- temporary names -------------------------------------------------------

// Spreads a word that changes a little between calls over all 64 bits.
uint64_t mixBits(uint64_t word) {
  word += 0x9E3779B97F4A7C15u;
  word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9u;
  word = (word ^ (word >> 27)) * 0x94D049BB133111EBu;
  return word ^ (word >> 31);
}

uint64_t drawWord() {
  if (theSaveSeams.drawWord != nullptr) {
    return theSaveSeams.drawWord();
  }
  uint64_t word = 0;
#if defined(__linux__)
  if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) {
    return word;
  }
#endif
  // Unpredictable enough to stay clear of other runs' names; O_EXCL, not
  // chance, keeps two saves apart.
  static uint64_t theDraws = 0;
#if defined(_WIN32)
  const uint64_t process = static_cast<uint64_t>(_getpid());
#else
  const uint64_t process = static_cast<uint64_t>(::getpid());
#endif
  word = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(std::clock()) << 20) ^
         (process << 40) ^ reinterpret_cast<uintptr_t>(&theDraws) ^ (++theDraws << 52);
  return mixBits(word);
}

bool isSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The bytes of the last name of `path` that its temporary name keeps:
// all, unless the name with the suffix would be longer than a name or a
// path may be; then as many as fit, ended before a UTF-8 sequence that
// would be cut. -1 where not even the directory and the suffix fit.
int64_t keptOfLastName(const char* path, size_t length, size_t directoryLength) {
  const size_t nameLength = length - directoryLength;
  size_t room = kLongestName - kTempSuffixSize;
  if (directoryLength + kTempSuffixSize > kLongestPath) {
    return -1;
  }
  room = std::min(room, kLongestPath - directoryLength - kTempSuffixSize);
  if (nameLength <= room) {
    return static_cast<int64_t>(nameLength);
  }
  size_t kept = room;
  while (kept > 0 && (static_cast<unsigned char>(path[directoryLength + kept]) & 0xC0) == 0x80) {
    --kept;
  }
  return static_cast<int64_t>(kept);
}

// Puts "NAME.XXXXXXXXXXXX.tmp" with a new random word into theTempName:
// NAME is `name`, its last name shortened where the whole would not be a
// name the system takes. False, with errno ENAMETOOLONG, where no such
// name can be made.
bool drawTempName(const char* name) {
  char digits[kWordDigits + 1];
  uint64_t word = drawWord();
  for (int i = kWordDigits - 1; i >= 0; --i) {
    digits[i] = "0123456789abcdef"[word & 0xF];
    word >>= 4;
  }
  digits[kWordDigits] = '\0';
  const size_t length = std::strlen(name);
  size_t directoryLength = length;
  while (directoryLength > 0 && !isSeparator(name[directoryLength - 1])) {
    --directoryLength;
  }
  const int64_t kept = length > kLongestPath ? -1 : keptOfLastName(name, length, directoryLength);
  if (kept < 0) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int written = std::snprintf(theTempName, sizeof theTempName, "%.*s%.*s.%s.tmp",
                                    static_cast<int>(directoryLength), name, static_cast<int>(kept),
                                    name + directoryLength, digits);
  const bool fits = written >= 0 && static_cast<size_t>(written) < sizeof theTempName;
  if (!fits) {
    errno = ENAMETOOLONG;
    return false;
  }
#if defined(_WIN32)
  const WideName wide(theTempName);
  std::memcpy(theTempNameWide, wide.text, sizeof theTempNameWide);
  if (theTempNameWide[0] == L'\0') {
    errno = EILSEQ;
    return false;
  }
#endif
  return true;
}

// --- what the new file holds, and how it takes its name --------------------

struct Content {
  ContentWriter write;
  void* context;
};

struct Bytes {
  const uint8_t* data;
  size_t size;
};

bool writeBytes(std::FILE* stream, void* context) {
  const Bytes& bytes = *static_cast<const Bytes*>(context);
  return std::fwrite(bytes.data, 1, bytes.size, stream) == bytes.size;
}

enum class Placing {
  kReplace,    // over whatever file stands under the name
  kNoReplace,  // only where nothing stands there
};

// --- what stands under the name --------------------------------------------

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
  // The read-only attribute is the one permission bit; MoveFileExW would
  // refuse such a file anyway, but only after the new file was written.
  const DWORD attributes = GetFileAttributesW(WideName(name).text);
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

// The new file was created through the umask, so it was never wider than
// the old one even for a moment; its bits are now set exactly, whatever the
// umask.
bool giveMode(int fd, const OldFile& old) {
#if defined(_WIN32)
  (void)fd;
  (void)old;
  return true;
#else
  if (!old.lendsMode) {
    return true;
  }
  return theSaveSeams.setMode != nullptr ? theSaveSeams.setMode(fd, old.mode) == 0
                                         : ::fchmod(fd, old.mode) == 0;
#endif
}

void closeFd(int fd) {
#if defined(_WIN32)
  (void)_close(fd);
  theTempFd = -1;
#else
  (void)::close(fd);
#endif
}

std::FILE* streamOf(int fd) {
#if defined(_WIN32)
  std::FILE* stream = _fdopen(fd, "wb");
#else
  std::FILE* stream = fdopen(fd, "wb");
#endif
  if (stream == nullptr) {
    closeFd(fd);
  }
  return stream;
}

// Gives the temporary file the name `name` only if nothing has it, in one
// step that the system refuses when the name is taken: a rename that does
// not replace where there is one, else a hard link (the temporary name is
// then removed).
SaveResult placeWithoutReplacing(const char* name) {
#if defined(_WIN32)
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any file there.
  if (MoveFileExW(theTempNameWide, WideName(name).text, 0) != 0) {
    return SaveResult::kSaved;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? SaveResult::kExists
                                                                     : SaveResult::kNotCreated;
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (!theSaveSeams.noExclusiveRename) {
    if (::renameat2(AT_FDCWD, theTempName, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
      return SaveResult::kSaved;
    }
    // EINVAL: a file system without such a rename. The link below meets any
    // other failure, a taken name too, again.
  }
#endif
  // link never replaces and never follows a symbolic link at `name`.
  if (::link(theTempName, name) == 0) {
    (void)::unlink(theTempName);
    return SaveResult::kSaved;
  }
  return errno == EEXIST ? SaveResult::kExists : SaveResult::kNotCreated;
#endif
}

// Renames the temporary file to `name`: over a file that stands there, or,
// for kNoReplace, only where none does.
SaveResult putInPlace(const char* name, Placing placing) {
  const SignalsHeld held;
  SaveResult result = SaveResult::kNotCreated;
  if (placing == Placing::kNoReplace) {
    result = placeWithoutReplacing(name);
  } else {
#if defined(_WIN32)
    // The C rename refuses to replace an existing file here.
    const bool renamed =
        MoveFileExW(theTempNameWide, WideName(name).text, MOVEFILE_REPLACE_EXISTING) != 0;
#else
    const bool renamed = std::rename(theTempName, name) == 0;
#endif
    result = renamed ? SaveResult::kSaved : SaveResult::kNotCreated;
  }
  if (result != SaveResult::kSaved) {
    removeTempFile();
  }
  theTempNamed = 0;
  return result;
}

// --- a temporary file made under a free name -------------------------------

// Opens a new file under a free temporary name, only if nothing stands
// there, with the permission bits that `old` gives it.
int openNamed(const char* name, const OldFile& old) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    if (!drawTempName(name)) {
      return -1;
    }
    int fd = -1;
    {
      const SignalsHeld held;
#if defined(_WIN32)
      fd = _wopen(theTempNameWide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, old.mode);
      theTempFd = fd;
#else
      fd = ::open(theTempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.mode);
#endif
      theTempNamed = fd >= 0 ? 1 : 0;
    }
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

SaveResult saveNamed(const char* name, const OldFile& old, const Content& content,
                     Placing placing) {
  const int fd = openNamed(name, old);
  if (fd < 0) {
    return SaveResult::kNotCreated;
  }
  if (!giveMode(fd, old)) {
    closeFd(fd);
    removeTemporary();
    return SaveResult::kNotCreated;
  }
  std::FILE* stream = streamOf(fd);
  if (stream == nullptr) {
    removeTemporary();
    return SaveResult::kNotCreated;
  }
  tellTemporaryMade(theTempName);
  const bool written = content.write(stream, content.context);
  const bool closed = std::fclose(stream) == 0;
#if defined(_WIN32)
  theTempFd = -1;
#endif
  if (!written || !closed) {
    removeTemporary();
    return SaveResult::kNotWritten;
  }
  return putInPlace(name, placing);
}

// --- a temporary file without a name while it is written -------------------

#if defined(O_TMPFILE)
// The directory that `name` lies in, where the unnamed file is made.
bool directoryOf(const char* name, char* directory, size_t directorySize) {
  const char* slash = nullptr;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '/') {
      slash = c;
    }
  }
  const int length = slash == nullptr ? std::snprintf(directory, directorySize, ".")
                     : slash == name  ? std::snprintf(directory, directorySize, "/")
                                      : std::snprintf(directory, directorySize, "%.*s",
                                                      static_cast<int>(slash - name), name);
  return length >= 0 && static_cast<size_t>(length) < directorySize;
}

// Gives the unnamed file `fd` a free temporary name beside `name`. linkat
// refuses a name that is taken, so a taken name is passed over here too.
bool linkToTempName(int fd, const char* name) {
  char fdPath[64];
  const int length = std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd);
  if (length < 0 || static_cast<size_t>(length) >= sizeof fdPath) {
    return false;
  }
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    if (!drawTempName(name)) {
      return false;
    }
    bool linked = false;
    if (theSaveSeams.noLinking) {
      errno = ENOENT;
      return false;
    }
    {
      const SignalsHeld held;
      linked = ::linkat(AT_FDCWD, fdPath, AT_FDCWD, theTempName, AT_SYMLINK_FOLLOW) == 0;
      theTempNamed = linked ? 1 : 0;
    }
    if (linked || errno != EEXIST) {
      return linked;
    }
  }
  return false;
}

// Writes the new file without a name, so that nothing is left of it if the
// process ends meanwhile, and names it only to rename it into place. Returns
// false where the system or the file system cannot do this (no O_TMPFILE
// here, or no /proc to link through): then nothing was made.
bool saveUnnamed(const char* name, const OldFile& old, const Content& content, Placing placing,
                 SaveResult& result) {
  char directory[kTempNameSize];
  if (!directoryOf(name, directory, sizeof directory)) {
    return false;
  }
  const int fd =
      theSaveSeams.namedOnly ? -1 : ::open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, old.mode);
  if (fd < 0) {
    return false;
  }
  if (!giveMode(fd, old)) {
    closeFd(fd);
    result = SaveResult::kNotCreated;
    return true;
  }
  std::FILE* stream = streamOf(fd);
  if (stream == nullptr) {
    result = SaveResult::kNotCreated;
    return true;
  }
  tellTemporaryMade(nullptr);
  if (!content.write(stream, content.context) || std::fflush(stream) != 0) {
    (void)std::fclose(stream);
    result = SaveResult::kNotWritten;
    return true;
  }
  // From the link to the rename the new file has a name of its own in the
  // directory: a signal meanwhile waits until the file is in place (or gone),
  // so that no name is left behind between the two.
  const SignalsHeld held;
  if (!linkToTempName(fileno(stream), name)) {
    (void)std::fclose(stream);
    return false;
  }
  tellTemporaryMade(theTempName);
  if (std::fclose(stream) != 0) {
    removeTemporary();
    result = SaveResult::kNotWritten;
    return true;
  }
  result = putInPlace(name, placing);
  return true;
}
#endif

SaveResult save(const char* name, const OldFile& old, const Content& content, Placing placing) {
  installCleanupOnce();
#if defined(O_TMPFILE)
  SaveResult result = SaveResult::kNotCreated;
  if (saveUnnamed(name, old, content, placing, result)) {
    return result;
  }
#endif
  return saveNamed(name, old, content, placing);
}

}  // namespace

int64_t signalCallsMade() { return theSignalCalls; }

bool nameIsTaken(const char* name) {
#if defined(_WIN32)
  return GetFileAttributesW(WideName(name).text) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat status {};
  return ::lstat(name, &status) == 0;
#endif
}

SaveResult saveFile(const char* name, const uint8_t* data, size_t size) {
  const OldFile old = inspectOldFile(name);
  if (!old.mayReplace) {
    return SaveResult::kNotCreated;
  }
  Bytes bytes{data, size};
  return save(name, old, Content{writeBytes, &bytes}, Placing::kReplace);
}

SaveResult saveNewFile(const char* name, ContentWriter write, void* context) {
  // Spares writing a file that could not take the name; the step that
  // names it decides.
  if (nameIsTaken(name)) {
    return SaveResult::kExists;
  }
  return save(name, OldFile{}, Content{write, context}, Placing::kNoReplace);
}

}  // namespace d88cut

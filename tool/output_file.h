// Replacing an output file only by a complete new one.
#ifndef D88CUT_OUTPUT_FILE_H
#define D88CUT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88cut {

enum class SaveResult {
  kSaved,
  kNotCreated,  // the old file may not be written, or no new file could be made or
                // put in place
  kNotWritten,  // writing or closing the new file failed
  kExists,      // saveNewFile: something stands under the name
};

// Writes `size` bytes to a new temporary file beside `name` and then renames
// it over `name`. Where the system has them (Linux) the temporary file has
// no name while it is written, and is then linked to a free name
// "NAME.XXXXXXXXXXXX.tmp" (twelve random hex digits) just before the rename;
// elsewhere it is created under such a name. Either way a name that is taken
// is passed over, never opened, so nothing existing is overwritten or
// followed, and no stale file can block `name`. A regular file under `name`
// gives the new file its permission bits, and one that the user may not write
// is not replaced (kNotCreated), as truncating it would have failed. On any
// failure the temporary file is removed and whatever stood under `name` is
// left untouched.
//
// Every signal that can be caught and whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGXFSZ, the
// real-time signals and the rest; on Windows SIGINT, SIGTERM, SIGABRT and
// SIGBREAK), while its action is the default at the first save of the
// process, gets a handler that stays for the life of the process: it
// removes the temporary file while one exists, and then ends the process
// as the default action would have; a signal that the process ignores or
// catches itself is left to it. (A forked child looks again at its first
// save.) From the moment the unnamed file takes its temporary name until
// it has been renamed into place, such signals wait, so that no name is
// left between the two: the save completes, then the signal ends the
// process. The signals' actions are set once a process, and the mask
// changed once around each stretch a name changes hands.
SaveResult saveFile(const char* name, const uint8_t* data, size_t size);

// Writes a new file's content to `stream`; false when it could not be
// written whole (or not had: the caller's context tells which). It may be
// called a second time for one save, on a fresh stream, when the first way
// of making the temporary file gave out after it ran.
using ContentWriter = bool (*)(std::FILE* stream, void* context);

// As saveFile, with the content that `write` writes, but only where nothing
// stands under `name`: a file, a directory or a symbolic link, one that leads
// nowhere included, is never replaced or followed (kExists). The new file
// takes its name in one step that fails if the name is taken meanwhile (a
// rename that refuses to replace, or, on a file system without one, a hard
// link and the removal of the temporary name; on Windows a move that does
// not replace), so a file that appears while the content is written is left
// as it is too. A new file gets 0666 less the umask.
SaveResult saveNewFile(const char* name, ContentWriter write, void* context);

// True when anything at all has `name`, a symbolic link that leads nowhere
// too; false also where the system cannot tell, which saveNewFile's last
// step then settles.
bool nameIsTaken(const char* name);

// The calls to the system that read or set a signal's action or the
// signal mask, made by saves since the process started: for tests, which
// count what a save costs.
int64_t signalCallsMade();

// Seams for tests; the program leaves them as they are.
struct SaveSeams {
  // Called as soon as a temporary file exists: with nullptr while it has no
  // name, then with its name once it has one.
  void (*temporaryMade)(const char* tempName) = nullptr;
  // Draws the random words of temporary names in place of the system.
  uint64_t (*drawWord)() = nullptr;
  // Refuses an unnamed temporary file, as a system or file system without
  // them does: only named ones are made.
  bool namedOnly = false;
  // Refuses a name to the unnamed temporary file once written, as where
  // /proc is not mounted.
  bool noLinking = false;
  // Gives the temporary file its permission bits in place of fchmod.
  int (*setMode)(int fd, unsigned mode) = nullptr;
  // Refuses a rename that does not replace, as a file system without one
  // does: saveNewFile then links the temporary file to the name.
  bool noExclusiveRename = false;
};
// Its every member has a constant default: nothing runs to make it.
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers)
extern SaveSeams theSaveSeams;

}  // namespace d88cut

#endif  // D88CUT_OUTPUT_FILE_H

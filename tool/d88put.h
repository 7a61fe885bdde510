// The d88put command: writes a copy of an image in which edited files of
// the set stand in the sectors d88cut cut them from.
#ifndef D88CUT_D88PUT_H
#define D88CUT_D88PUT_H

#include <cstdio>

namespace d88cut {

// One run of `d88put IMAGE OUT [FILE...]` with the given argument vector,
// writing its lines to `out` and `err`. Returns the exit status: 0 once
// OUT is written; 1 when a FILE cannot be put (not one of the set's names,
// given twice, of the wrong size, its disk or a sector of its run not in
// IMAGE), OUT exists or is IMAGE, IMAGE cannot be opened or read, or OUT
// cannot be made or written (OUT is then not made); 2 on a wrong command
// line.
int runD88put(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace d88cut

#endif  // D88CUT_D88PUT_H

// The d88join command: writes one D88 image holding every disk of the
// images it is given, whatever their formats, in the order given.
#ifndef D88CUT_D88JOIN_H
#define D88CUT_D88JOIN_H

#include <cstdio>

namespace d88cut {

// One run of `d88join OUT IN...` with the given argument vector, writing
// its lines to `out` and `err`. Returns the exit status: 0 once OUT is
// written; 1 when OUT exists, an input cannot be opened, decoded or read,
// the disks do not fit in one D88 file, or OUT cannot be made or written
// (OUT is then not made); 2 on a wrong command line.
int runD88join(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace d88cut

#endif  // D88CUT_D88JOIN_H

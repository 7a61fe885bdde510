// The d88cut command: recognizes the three disks of the set in a disk image
// file and cuts their files into the current directory.
#ifndef D88CUT_D88CUT_H
#define D88CUT_D88CUT_H

#include <cstdio>

namespace d88cut {

// One run of the command with the given argument vector, writing its
// console lines to `out` and `err`. Returns the exit status: 0 after a
// complete pass over the disks, 1 on a usage error, an image that cannot be
// opened (or is not a regular file), a read error in the image, an image
// of another format whose structure does not hold, a file that could not
// be made, or output that could not be written. May be called again; each
// call is a run of its own.
int runD88cut(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace d88cut

#endif  // D88CUT_D88CUT_H

// The d88info command: shows what D88 images hold and what d88cut would
// do with them, and why.
#ifndef D88INFO_D88INFO_H
#define D88INFO_D88INFO_H

#include <cstdio>

namespace d88info {

// One run with the given argument vector, writing to `out` and `err`.
// Returns the exit status: 0 when every image was reported, 1 when one
// could not be opened or read (a read error), 2 on a wrong command line.
int runD88info(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace d88info

#endif  // D88INFO_D88INFO_H

// The body of a command's main function: its arguments as the command
// takes them, from the wide command line on Windows.
#ifndef CMDLINE_WIDE_MAIN_H
#define CMDLINE_WIDE_MAIN_H

#include <cstdio>

namespace d88cmdline {

// A command as its tests run it: arguments, standard output and error.
using CommandFunction = int (*)(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Runs `command` on the process's arguments with stdout and stderr. On
// Windows every argument is taken from the wide command line, as UTF-8, so
// that names outside the ANSI code page open (the narrow one where it
// does not convert); the program name stays the narrow one, for the usage
// line.
int runWithArguments(int argc, char** argv, CommandFunction command);

}  // namespace d88cmdline

#endif  // CMDLINE_WIDE_MAIN_H

// The words of a command line: options and the paths between them.
#ifndef CMDLINE_OPTIONS_H
#define CMDLINE_OPTIONS_H

#include <string>
#include <vector>

namespace d88cmdline {

struct Options {
  bool help = false;         // -h or --help
  bool version = false;      // --version
  bool extra = false;        // the command's own option, where it takes one
  bool secondExtra = false;  // and its second, where it takes two
  std::string wrong;         // the first unknown option
  std::vector<std::string> paths;
};

// Splits argv (ended by argc or a null word) into options and paths, in
// any order. "--" ends the options, so that a path may start with a dash;
// a lone "-" is a path. `extra` and `secondExtra`, when not null, name
// the command's own options.
Options parseOptions(int argc, const char* const* argv, const char* extra,
                     const char* secondExtra = nullptr);

}  // namespace d88cmdline

#endif  // CMDLINE_OPTIONS_H

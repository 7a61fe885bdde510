// The words of a command line: options and the paths between them.
#ifndef CMDLINE_OPTIONS_H
#define CMDLINE_OPTIONS_H

#include <string>
#include <vector>

namespace d88cmdline {

struct Options {
  bool help = false;     // -h or --help
  bool version = false;  // --version
  bool extra = false;    // the command's own option, where it takes one
  bool second = false;   // its second one, where it takes two
  bool third = false;    // and its third
  std::string wrong;     // the first unknown option
  std::vector<std::string> paths;
};

// Splits argv (ended by argc or a null word) into options and paths, in
// any order. "--" ends the options, so that a path may start with a dash;
// a lone "-" is a path. `extra`, when not null, names the one option of
// the command's own, and `second` and `third` a second and a third one.
Options parseOptions(int argc, const char* const* argv, const char* extra,
                     const char* second = nullptr, const char* third = nullptr);

}  // namespace d88cmdline

#endif  // CMDLINE_OPTIONS_H

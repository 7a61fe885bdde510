#include "info/join_hint.h"

#include <cerrno>

#if defined(_WIN32)
#include <filesystem>
#include <system_error>
#else
#include <sys/stat.h>
#endif

#include "info/terminal_text.h"

namespace d88info {

namespace {

constexpr char kHeading[] =
    "The set is complete only across these images. Join them into one image and cut that:\n";
constexpr char kListHeading[] =
    "The set is complete only across these images. Join them into one image, in this order, and "
    "cut that:\n";
constexpr char kNotShown[] =
    "No command to paste is shown: a name holds a control or invisible character, a byte "
    "that is not UTF-8 or a backslash before x, shown as \\xNN.\n";
constexpr char kNoFreeName[] =
    "No command to paste is shown: set.d88, set-2.d88 to set-100.d88 and joined-set.d88 all "
    "exist here.\n";

// `path` as one word of a shell command, never taken for an option. Only
// for a path that shownPath leaves as it is: a terminal gets it raw.
std::string shellWord(const std::string& given) {
  std::string path = !given.empty() && given[0] == '-' ? "./" + given : given;
  bool plain = !path.empty();
  for (char ch : path) {
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-' || ch == '/';
    plain = plain && safe;
  }
  if (plain) {
    return path;
  }
#if defined(_WIN32)
  return "\"" + path + "\"";
#else
  std::string word = "'";
  for (char ch : path) {
    word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  }
  return word + "'";
#endif
}

// Free only when nothing has the name, not even a symbolic link that
// leads nowhere: writing through one would make the file it names.
bool nameIsFree(const std::string& name) {
#if defined(_WIN32)
  std::error_code error;
  return std::filesystem::symlink_status(name, error).type() ==
         std::filesystem::file_type::not_found;
#else
  struct stat status {};
  return ::lstat(name.c_str(), &status) != 0 && errno == ENOENT;
#endif
}

// A name for the joined image in the current directory that nothing has
// yet, so that following the hint can overwrite nothing, least of all one
// of the images it joins; empty when every name tried is taken.
std::string freeJoinedName() {
  constexpr int kAttempts = 100;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::string name =
        attempt == 1 ? std::string("set.d88") : "set-" + std::to_string(attempt) + ".d88";
    if (nameIsFree(name)) {
      return name;
    }
  }
  return nameIsFree("joined-set.d88") ? "joined-set.d88" : "";
}

std::string listOfImages(const std::vector<size_t>& order, const std::vector<std::string>& paths,
                         const char* why) {
  std::string out = kListHeading;
  for (size_t index : order) {
    out += "  " + shownPath(paths[index]) + "\n";
  }
  return out + why;
}

}  // namespace

std::string joinHint(const std::vector<JoinPart>& parts, const std::vector<std::string>& paths,
                     const std::string& d88cut) {
  const std::vector<size_t> order = joinOrder(parts);
  if (order.empty()) {
    return "";
  }
  for (size_t index : order) {
    if (shownPath(paths[index]) != paths[index]) {
      return listOfImages(order, paths, kNotShown);
    }
  }
  const std::string joined = freeJoinedName();
  if (joined.empty()) {
    return listOfImages(order, paths, kNoFreeName);
  }
  const std::string cut = shownPath(d88cut) == d88cut ? shellWord(d88cut) : "d88cut";
  std::string out = kHeading;
#if defined(_WIN32)
  out += "  copy /b";
  for (size_t i = 0; i < order.size(); ++i) {
    out += (i == 0 ? " " : " + ") + shellWord(paths[order[i]]);
  }
  out += " " + joined + "\n  " + cut + " " + joined + "\n";
#else
  // noclobber, in a subshell of its own: a file that appears under the
  // name before the command is pasted stays, and nothing is cut.
  out += "  (set -C && cat";
  for (size_t index : order) {
    out += " " + shellWord(paths[index]);
  }
  out += " > " + joined + ") &&\n  " + cut + " " + joined + " | iconv -f SHIFT_JIS -t UTF-8\n";
#endif
  return out;
}

}  // namespace d88info

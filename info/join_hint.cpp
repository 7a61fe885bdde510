#include "info/join_hint.h"

#include <filesystem>
#include <system_error>

namespace d88info {

namespace {

// `path` as one word of a shell command, never taken for an option.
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

// A name for the joined image in the current directory that no file has
// yet, so that following the hint can overwrite nothing, least of all one
// of the images it joins.
std::string freeJoinedName() {
  constexpr int kAttempts = 100;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::string name =
        attempt == 1 ? std::string("set.d88") : "set-" + std::to_string(attempt) + ".d88";
    std::error_code error;
    if (!std::filesystem::exists(name, error) && !error) {
      return name;
    }
  }
  return "joined-set.d88";
}

}  // namespace

std::string joinHint(const std::vector<JoinPart>& parts, const std::vector<std::string>& paths) {
  const std::vector<size_t> order = joinOrder(parts);
  if (order.empty()) {
    return "";
  }
  std::string out;
  const std::string joined = freeJoinedName();
  out += "The set is complete only across these images. Join them into one image and cut that:\n";
#if defined(_WIN32)
  out += "  copy /b";
  for (size_t i = 0; i < order.size(); ++i) {
    out += (i == 0 ? " " : " + ") + shellWord(paths[order[i]]);
  }
  out += " " + joined + "\n  d88cut " + joined + "\n";
#else
  out += "  cat";
  for (size_t index : order) {
    out += " " + shellWord(paths[index]);
  }
  out += " > " + joined + "\n  d88cut " + joined + " | iconv -f SHIFT_JIS -t UTF-8\n";
#endif
  return out;
}

}  // namespace d88info

#include "info/join_hint.h"

#include <algorithm>
#include <cerrno>

#if defined(_WIN32)
#include <filesystem>
#include <system_error>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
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
constexpr char kPutNotShown[] =
    "No d88put command to paste is shown: a name holds a control or invisible character, a byte "
    "that is not UTF-8 or a backslash before x, shown as \\xNN.\n";
constexpr char kPutNoFreeName[] =
    "No d88put command to paste is shown: put.d88, put-2.d88 to put-100.d88 and put-set.d88 all "
    "exist here.\n";
constexpr char kPutNotWritable[] =
    "No d88put command to paste is shown: the current directory cannot be written, so the new "
    "image needs another place.\n";
constexpr char kNotWritable[] =
    "No command to paste is shown: the current directory cannot be written, so the joined "
    "image needs another place.\n";
#if defined(_WIN32)
constexpr char kNotPastable[] =
    "No command to paste is shown: a name holds %, !, + or a curly single quote, which cmd or "
    "PowerShell would take as its own.\n";
#endif

#if !defined(_WIN32)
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
  std::string word = "'";
  for (char ch : path) {
    word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  }
  return word + "'";
}
#endif

// `path` as one word of a cmd command, with forward slashes turned back,
// since cmd's own commands take a slash for the start of an option; quoted
// unless it is plain. Only for a path that pastesOnWindows.
std::string cmdWord(const std::string& given) {
  std::string path = given;
  bool plain = !path.empty();
  for (char& ch : path) {
    ch = ch == '/' ? '\\' : ch;
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-' ||
                      ch == '\\' || ch == ':';
    plain = plain && safe;
  }
  return plain ? path : "\"" + path + "\"";
}

// Whether `path`, quoted, means itself in cmd and within PowerShell's
// single quotes: cmd expands % and ! (under delayed expansion) even inside
// quotes, copy may take + for its joining, and PowerShell ends a single
// quote at any of U+2018 to U+201B. A double quote cannot be part of a
// Windows name.
bool pastesOnWindows(const std::string& path) {
  if (path.empty() || path.find_first_of("%!+\"") != std::string::npos) {
    return false;
  }
  constexpr char kCurlyQuoteLead[] = "\xE2\x80";
  constexpr unsigned char kFirstCurly = 0x98;
  constexpr unsigned char kLastCurly = 0x9B;
  for (size_t at = path.find(kCurlyQuoteLead); at != std::string::npos;
       at = path.find(kCurlyQuoteLead, at + 1)) {
    const auto third = static_cast<unsigned char>(at + 2 < path.size() ? path[at + 2] : 0);
    if (third >= kFirstCurly && third <= kLastCurly) {
      return false;
    }
  }
  return true;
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
std::string freeName(const std::string& stem, const std::string& last) {
  constexpr int kAttempts = 100;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::string name = attempt == 1 ? stem + ".d88" : stem + "-" + std::to_string(attempt) + ".d88";
    if (nameIsFree(name)) {
      return name;
    }
  }
  return nameIsFree(last) ? last : "";
}

std::string freeJoinedName() { return freeName("set", "joined-set.d88"); }

// Whether the joined image can be made here: for a user the system lets
// write the directory; on Windows, where the file's permissions are not
// told by the directory's attributes, whether a file can be made in it.
bool currentDirectoryIsWritable() {
#if defined(_WIN32)
  constexpr int kAttempts = 10;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::wstring name = L"d88info-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(attempt) + L".tmp";
    HANDLE probe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      (void)CloseHandle(probe);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      return false;
    }
  }
  return true;
#else
  return ::access(".", W_OK | X_OK) == 0;
#endif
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
                     const std::string& d88cut, const std::string& d88join) {
  const std::vector<size_t> order = joinOrder(parts);
  if (order.empty()) {
    return "";
  }
  if (!currentDirectoryIsWritable()) {
    return listOfImages(order, paths, kNotWritable);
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
  std::vector<std::string> images;
  images.reserve(order.size());
  for (size_t index : order) {
    images.push_back(paths[index]);
  }
  const bool viaD88join = joinedByD88join(parts, order);
#if defined(_WIN32)
  const std::string lines = viaD88join ? windowsD88joinLines(images, joined, d88cut, d88join)
                                       : windowsJoinLines(images, joined, d88cut);
  if (lines.empty()) {
    return listOfImages(order, paths, kNotPastable);
  }
  return kHeading + lines;
#else
  const std::string cut = shownPath(d88cut) == d88cut ? shellWord(d88cut) : "d88cut";
  if (viaD88join) {
    std::string out = std::string(kHeading) + "  " +
                      (shownPath(d88join) == d88join ? shellWord(d88join) : "d88join") + " " +
                      joined;
    for (const std::string& image : images) {
      out += " " + shellWord(image);
    }
    return out + " &&\n  " + cut + " " + joined + " | iconv -f SHIFT_JIS -t UTF-8\n";
  }
  // noclobber, in a subshell of its own: a file that appears under the
  // name before the command is pasted stays, and nothing is cut.
  std::string out = std::string(kHeading) + "  (set -C && cat";
  for (const std::string& image : images) {
    out += " " + shellWord(image);
  }
  return out + " > " + joined + ") &&\n  " + cut + " " + joined +
         " | iconv -f SHIFT_JIS -t UTF-8\n";
#endif
}

namespace {

// The lines for cmd and PowerShell of `command`: PowerShell hands it to
// cmd, as one argument in single quotes, in which a single quote is
// doubled; cmd takes off the double quotes PowerShell puts around it.
std::string cmdAndPowerShell(const std::string& command) {
  std::string quoted;
  for (char ch : command) {
    quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
  }
  return "  in cmd:\n    " + command + "\n  in PowerShell:\n    cmd /c '" + quoted + "'\n";
}

// `command` as the hint names it: its path where that can be pasted, else
// its name.
std::string windowsCommand(const std::string& command, const char* name) {
  return shownPath(command) == command && pastesOnWindows(command) ? cmdWord(command) : name;
}

}  // namespace

std::string windowsD88joinLines(const std::vector<std::string>& images, const std::string& joined,
                                const std::string& d88cut, const std::string& d88join) {
  // d88join would take a name that starts with a dash for an option.
  const bool dashed = std::any_of(images.begin(), images.end(), [](const std::string& image) {
    return !image.empty() && image[0] == '-';
  });
  std::string command = windowsCommand(d88join, "d88join") + (dashed ? " -- " : " ") + joined;
  for (const std::string& image : images) {
    if (!pastesOnWindows(image)) {
      return "";
    }
    command += " " + cmdWord(image);
  }
  return cmdAndPowerShell(command + " && " + windowsCommand(d88cut, "d88cut") + " " + joined);
}

std::string windowsJoinLines(const std::vector<std::string>& images, const std::string& joined,
                             const std::string& d88cut) {
  for (const std::string& image : images) {
    if (!pastesOnWindows(image)) {
      return "";
    }
  }
  const std::string cut = windowsCommand(d88cut, "d88cut");
  // Copy overwrites without a question outside a console: the name is
  // tested first, and nothing is cut when the copy fails. PowerShell has no
  // copy /b: it hands the command to cmd.
  std::string command = "if not exist " + joined + " (copy /b";
  for (size_t i = 0; i < images.size(); ++i) {
    command += (i == 0 ? " " : " + ") + cmdWord(images[i]);
  }
  return cmdAndPowerShell(command + " " + joined + " && " + cut + " " + joined + ") else echo " +
                          joined + " exists already");
}

std::string putCommandLines(const std::string& d88put, const std::string& image,
                            const std::vector<std::string>& files) {
  if (!currentDirectoryIsWritable()) {
    return kPutNotWritable;
  }
  std::vector<std::string> paths = files;
  paths.insert(paths.begin(), image);
  for (const std::string& path : paths) {
    if (shownPath(path) != path) {
      return kPutNotShown;
    }
  }
  const std::string out = freeName("put", "put-set.d88");
  if (out.empty()) {
    return kPutNoFreeName;
  }
#if defined(_WIN32)
  // d88put would take a name that starts with a dash for an option.
  const bool dashed = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    return !path.empty() && path[0] == '-';
  });
  std::string command = windowsCommand(d88put, "d88put") + (dashed ? " --" : "");
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!pastesOnWindows(paths[i])) {
      return "No d88put command to paste is shown: a name holds %, !, + or a curly single quote, "
             "which cmd or PowerShell would take as its own.\n";
    }
    command += " " + cmdWord(paths[i]) + (i == 0 ? " " + out : "");
  }
  return "Put them back with:\n" + cmdAndPowerShell(command);
#else
  std::string command = "  " + (shownPath(d88put) == d88put ? shellWord(d88put) : "d88put");
  for (size_t i = 0; i < paths.size(); ++i) {
    command += " " + shellWord(paths[i]) + (i == 0 ? " " + out : "");
  }
  return "Put them back with:\n" + command + "\n";
#endif
}

}  // namespace d88info

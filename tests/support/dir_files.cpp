/*
 * Reads one level of a directory into maps keyed by bare file name, so that comparing two results
 * does not depend on the order in which the directory is iterated.
 */
#include "dir_files.h"

#include "image_builder.h"

namespace d88test {

namespace fs = std::filesystem;

Files filesIn(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? readFile(entry.path().string()) : Bytes{};
  }
  return files;
}

Files filesNamed(const fs::path& dir, const std::vector<std::string>& names) {
  Files files;
  for (const std::string& name : names) {
    files[name] = readFile((dir / name).string());
  }
  return files;
}

std::map<std::string, std::string> entriesIn(const fs::path& dir, uintmax_t bytesShownUpTo) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Links are tested first because is_regular_file() follows them: a link to a file would
    // otherwise show as that file's bytes.
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file() && entry.file_size() > bytesShownUpTo) {
      // A file of exactly `bytesShownUpTo` bytes still shows its contents; one byte more and it is
      // never read.
      entries[name] = std::to_string(entry.file_size()) + " bytes";
    } else if (entry.is_regular_file()) {
      const Bytes bytes = readFile(entry.path().string());
      entries[name] = std::string(bytes.begin(), bytes.end());
    } else {
      entries[name] = "(not a file)";
    }
  }
  return entries;
}

}  // namespace d88test

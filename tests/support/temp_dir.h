// A fresh directory for one test, removed with everything in it afterwards.
#ifndef D88_TESTS_TEMP_DIR_H
#define D88_TESTS_TEMP_DIR_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace d88test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the directory, both UTF-8, the form in which the
  // reader takes paths on every system.
  std::string file(const std::string& name) const {
    return (path_ / std::filesystem::u8path(name)).u8string();
  }

 private:
  std::filesystem::path path_;
};

// `bytes` written as the file `name` of a scratch directory kept for the
// whole run, over what the last call with that name wrote; returns its path.
std::string runFile(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace d88test

#endif  // D88_TESTS_TEMP_DIR_H

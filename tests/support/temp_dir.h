// A fresh directory for one test, removed with everything in it afterwards.
#ifndef D88_TESTS_TEMP_DIR_H
#define D88_TESTS_TEMP_DIR_H

#include <filesystem>
#include <string>

namespace d88test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace d88test

#endif  // D88_TESTS_TEMP_DIR_H

/*
 * Creates randomly named directories under the system's temporary path and removes each with its
 * TempDir.
 */
#include "temp_dir.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "image_builder.h"

namespace d88test {

TempDir::TempDir() {
  std::random_device device;
  std::mt19937_64 random(device());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("d88test-" + std::to_string(random()));
    // False means that the directory already exists, so another name is drawn.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string runFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  // Made at the first call and removed at normal process exit.
  static const TempDir dir;
  std::string path = dir.file(name);
  writeFile(path, bytes);
  return path;
}

}  // namespace d88test

// Runs a fuzz target over files and folders of inputs, for builds without
// libFuzzer: `TARGET PATH...`. A crash shows as the program's own crash.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replayFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A target may change the working directory (pass_fuzzer works in a
  // scratch directory), so every path is made absolute before the first
  // input runs.
  std::vector<std::filesystem::path> roots;
  for (int i = 1; i < argc; ++i) {
    roots.push_back(std::filesystem::absolute(argv[i]));
  }
  int failures = 0;
  long replayed = 0;
  for (const std::filesystem::path& root : roots) {
    if (std::filesystem::is_directory(root)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // Notes and placeholders that keep a folder in the repository are
        // no inputs.
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "README.md" && name.front() != '.') {
          failures += replayFile(entry.path());
          ++replayed;
        }
      }
    } else {
      failures += replayFile(root);
      ++replayed;
    }
  }
  std::printf("replayed %ld inputs\n", replayed);
  return failures == 0 ? 0 : 1;
}

// What a directory holds after a run, read back for comparison.
#ifndef D88_TESTS_DIR_FILES_H
#define D88_TESTS_DIR_FILES_H

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace d88test {

// Each file by name, with its bytes.
using Files = std::map<std::string, std::vector<uint8_t>>;

// Every entry of `dir` with its bytes; an entry that is no regular file
// with none.
Files filesIn(const std::filesystem::path& dir);

// The files `names` of `dir`, with their bytes.
Files filesNamed(const std::filesystem::path& dir, const std::vector<std::string>& names);

// Every entry of `dir` as text: a regular file's bytes (its size alone
// where it holds more than `bytesShownUpTo`, a large sparse file, say), a
// symbolic link's target, or that it is neither.
std::map<std::string, std::string> entriesIn(
    const std::filesystem::path& dir,
    uintmax_t bytesShownUpTo = std::numeric_limits<uintmax_t>::max());

}  // namespace d88test

#endif  // D88_TESTS_DIR_FILES_H

// Replacing an output file only by a complete new one.
#ifndef D88CUT_OUTPUT_FILE_H
#define D88CUT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>

namespace d88cut {

enum class SaveResult {
  kSaved,
  kNotCreated,  // the old file may not be written, or no new file could be made or
                // put in place
  kNotWritten,  // writing or closing the new file failed
};

// Writes `size` bytes to a new temporary file beside `name`, created
// exclusively so that nothing existing is overwritten or followed, and then
// renames it over `name`. A regular file under `name` gives the new file its
// permission bits, and one that the user may not write is not replaced
// (kNotCreated), as truncating it would have failed. On any failure the
// temporary file is removed and whatever stood under `name` is left
// untouched.
SaveResult saveFile(const char* name, const uint8_t* data, size_t size);

}  // namespace d88cut

#endif  // D88CUT_OUTPUT_FILE_H

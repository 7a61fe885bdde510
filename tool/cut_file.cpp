#include "cut_file.h"

#include "messages.h"
#include "output_file.h"

namespace d88cut {

bool FileCutter::cutFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r,
                         int32_t n, int32_t skip, int32_t length) {
  if (!WorkBuffer::holds(skip, length)) {
    return false;
  }
  const int32_t runLength = skip + length;
  // A run that ends early must leave zeros behind it, not an earlier file.
  buffer_.clear(runLength);
  const int32_t gathered = reader_.readSectors(track, c, h, r, n, buffer_.data(), runLength);
  if (gathered == 0) {
    return false;
  }
  console_.print(kCutting, name);
  if (gathered < runLength) {
    console_.warn(kCannotReadToEnd, name);
  }
  switch (saveFile(name, buffer_.data() + skip, static_cast<size_t>(length))) {
    case SaveResult::kSaved:
      return true;
    case SaveResult::kNotCreated:
      console_.error(kCannotCreate, name);
      return false;
    case SaveResult::kNotWritten:
      console_.error(kCannotWrite, name);
      return false;
  }
  return false;
}

}  // namespace d88cut

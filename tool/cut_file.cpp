/*
 * Turns a run of sectors into a file: cutFile gathers the run into the work buffer, and save
 * judges its state and writes from that same buffer, which must still hold the run by then.
 */
#include "cut_file.h"

#include <cstddef>

#include "output_file.h"
#include "set/messages.h"

namespace d88cut {

bool FileCutter::cutFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r,
                         int32_t n, int32_t skip, int32_t length) {
  const d88set::RunOutcome run =
      d88set::gatherRun(reader_, {track, c, h, r, n}, skip, length, buffer_);
  return save(name, run, skip, length);
}

bool FileCutter::save(const char* name, const d88set::RunOutcome& run, int32_t skip,
                      int32_t length) {
  // Any other state ends here without a console line, so the run is not marked failed.
  if (run.state != d88set::FileState::kComplete && run.state != d88set::FileState::kShort) {
    return false;
  }
  // Printed before the file is tried, so an error line follows its cutting line.
  console_.print(d88set::kCutting, name);
  if (run.state == d88set::FileState::kShort) {
    console_.warn(d88set::kCannotReadToEnd, name);
  }
  switch (saveFile(name, buffer_.data() + skip, static_cast<size_t>(length))) {
    case SaveResult::kSaved:
      return true;
    case SaveResult::kNotCreated:
    case SaveResult::kExists:  // saveFile replaces: never given
      console_.error(d88set::kCannotCreate, name);
      return false;
    case SaveResult::kNotWritten:
      console_.error(d88set::kCannotWrite, name);
      return false;
  }
  return false;
}

}  // namespace d88cut

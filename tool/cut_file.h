// Cutting a run of sectors of the current disk into a file.
#ifndef D88CUT_CUT_FILE_H
#define D88CUT_CUT_FILE_H

#include <cstdint>

#include "console.h"
#include "d88/d88_reader.h"
#include "set/pass_plan.h"
#include "set/work_buffer.h"

namespace d88cut {

class FileCutter {
 public:
  FileCutter(d88::D88Reader& reader, d88set::WorkBuffer& buffer, Console& console)
      : reader_(reader), buffer_(buffer), console_(console) {}

  // Gathers skip + length bytes of the run at (track, c, h, r, n) into the
  // work buffer and writes `length` of them, from byte `skip` on, to the
  // file `name` in the current directory. A run that ends early still gives
  // a file of the full length, with a warning: what was read (of a short
  // last sector, as much as it holds), then zeros.
  // Returns false, with nothing written, when the run's first sector cannot
  // be read in full, and false, with an error line, when the file cannot be
  // made.
  bool cutFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
               int32_t skip, int32_t length);

  // Writes a run that is already gathered in the work buffer, as cutFile
  // does after its read.
  bool save(const char* name, const d88set::RunOutcome& run, int32_t skip, int32_t length);

 private:
  d88::D88Reader& reader_;
  d88set::WorkBuffer& buffer_;
  Console& console_;
};

}  // namespace d88cut

#endif  // D88CUT_CUT_FILE_H

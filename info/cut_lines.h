// The console lines of d88cut for the pass that a report tells, so that
// whatever shows d88cut's run without running it shows the same bytes.
#ifndef D88INFO_CUT_LINES_H
#define D88INFO_CUT_LINES_H

#include <string>
#include <vector>

#include "info/image_report.h"

namespace d88info {

struct CutLine {
  bool error;        // on standard error rather than standard output
  std::string text;  // the line's bytes, Shift_JIS where d88cut's are
};

// In d88cut's order: each disk taken as a kind, then each of its files
// written, with the warning of a run that ends early. An image that could
// not be opened gives d88cut's open-failure line alone, one whose read
// failed its read-failure line alone (the report keeps nothing read
// before the failure).
std::vector<CutLine> cutLines(const ImageReport& report);

}  // namespace d88info

#endif  // D88INFO_CUT_LINES_H

// The closing hint of the text report: the command that joins images, each
// holding part of the set, into one image that d88cut reads whole.
#ifndef D88INFO_JOIN_HINT_H
#define D88INFO_JOIN_HINT_H

#include <string>
#include <vector>

#include "info/image_report.h"

namespace d88info {

// The hint's lines when the set is complete only across the images of
// `parts`, whose paths are `paths`; empty otherwise.
std::string joinHint(const std::vector<JoinPart>& parts, const std::vector<std::string>& paths);

}  // namespace d88info

#endif  // D88INFO_JOIN_HINT_H

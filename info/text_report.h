// The report for people: what each image holds, what d88cut takes each
// disk as, and what becomes of each file of the set.
#ifndef D88INFO_TEXT_REPORT_H
#define D88INFO_TEXT_REPORT_H

#include <string>
#include <vector>

#include "info/image_report.h"

namespace d88info {

// The reports of the images that could be opened, one after the other,
// then a hint on joining them where the set is complete only across them.
std::string toText(const std::vector<ImageReport>& reports);

}  // namespace d88info

#endif  // D88INFO_TEXT_REPORT_H

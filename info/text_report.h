// The report for people: what each image holds, what d88cut takes each
// disk as, and what becomes of each file of the set.
#ifndef D88INFO_TEXT_REPORT_H
#define D88INFO_TEXT_REPORT_H

#include <string>

#include "info/image_report.h"

namespace d88info {

// The report of one image that could be opened.
std::string toText(const ImageReport& report);

}  // namespace d88info

#endif  // D88INFO_TEXT_REPORT_H

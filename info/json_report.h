// The machine-readable report: one JSON object per image.
#ifndef D88INFO_JSON_REPORT_H
#define D88INFO_JSON_REPORT_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "info/image_report.h"

namespace d88info {

// Keys keep the order they are written in, so the report reads top down.
nlohmann::ordered_json toJson(const ImageReport& report);

// A disk's map as the report's member `map` gives it: a track a row, in
// strings of a cell a sector.
nlohmann::ordered_json mapJson(const DiskMap& map);

// The report of one image as an element of the JSON array of all images:
// indented as one, without the comma or line feed after it. Bytes of a
// path that are not UTF-8 show as U+FFFD.
std::string toJsonElement(const ImageReport& report);

// Names used in both reports.
const char* stateKey(d88set::FileState state);
const char* indexStopKey(d88::IndexStop stop);

}  // namespace d88info

#endif  // D88INFO_JSON_REPORT_H

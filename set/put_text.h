// What putting files back takes and says, shared by d88put, d88info and
// the page: the set's files known by their base names, each read whole
// when it has its size, and the words for where a file goes and why it
// cannot.
#ifndef D88SET_PUT_TEXT_H
#define D88SET_PUT_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "d88/image_file.h"
#include "set/put_plan.h"

namespace d88set {

// The file of kSetFiles that `path` names by its base name (after the last
// slash; on Windows a backslash or colon too), or -1.
int32_t fileNamed(const std::string& path);

// Reads the file at `path` whole into `bytes` through `input` when it is
// a regular file of the size file `file` takes. Returns an empty string,
// or why it cannot be put: "cannot open: REASON", "not a regular file",
// "S bytes, not the L bytes its sectors hold", "read error: REASON".
std::string readFileToPut(const char* path, int32_t file, d88::ImageFile& input,
                          std::vector<uint8_t>& bytes);

// Where a file put went: "disk 1 (program), track 51 R16 to track 52 R4,
// 5 sectors", and when records had marks, ", the marks of N cleared
// (track T RR: status 0xSS[, deleted][, ...])".
std::string putPlace(const PutPlan& plan, int32_t file);

// Why a file of the plan cannot be put, for a state other than kPut and
// kNotGiven (a kWrongSize file is told by readFileToPut).
std::string putRefusal(const PutPlan& plan, int32_t file);

}  // namespace d88set

#endif  // D88SET_PUT_TEXT_H

// What a command says of an image that AnyImage could not open as disks.
#ifndef D88CUT_OPENED_IMAGE_H
#define D88CUT_OPENED_IMAGE_H

#include "console.h"
#include "d88/d88_reader.h"
#include "formats/any_image.h"

namespace d88cut {

// The system's reason for errno value `error`, or "read error" for 0.
const char* readReasonOf(int error);

// False when `result` opened disks to read. Otherwise true, with a line
// on standard error that starts with `command` and the shown path: the
// path did not open, the format's structure does not hold, a read failed,
// the file is of a format only named, which must be converted, or an
// archive, whose image must be taken out first.
bool refuseOpened(const char* command, const char* shownPath, const d88::D88Reader& reader,
                  const d88fmt::AnyImage& image, d88fmt::OpenResult result, Console& console);

}  // namespace d88cut

#endif  // D88CUT_OPENED_IMAGE_H

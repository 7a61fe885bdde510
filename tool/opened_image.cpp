#include "opened_image.h"

#include <cstring>

namespace d88cut {

const char* readReasonOf(int error) { return error != 0 ? std::strerror(error) : "read error"; }

bool refuseOpened(const char* command, const char* shownPath, const d88::D88Reader& reader,
                  const d88fmt::AnyImage& image, d88fmt::OpenResult result, Console& console) {
  switch (result) {
    case d88fmt::OpenResult::kOpened:
      break;
    case d88fmt::OpenResult::kCannotOpen:
      if (reader.notRegularFile()) {
        console.error("%s: %s: not a regular file\n", command, shownPath);
      } else if (reader.sizeNotAsRead()) {
        console.error("%s: %s: reading it does not end at its size\n", command, shownPath);
      } else {
        console.error("%s: %s: cannot open: %s\n", command, shownPath,
                      readReasonOf(reader.openError()));
      }
      return true;
    case d88fmt::OpenResult::kBroken:
      console.error("%s: %s: not a readable %s image: its structure does not hold\n", command,
                    shownPath, d88fmt::kindName(image.kind()));
      return true;
    case d88fmt::OpenResult::kReadError:
      console.error("%s: %s: read error: %s\n", command, shownPath,
                    readReasonOf(image.readError()));
      return true;
    case d88fmt::OpenResult::kNotRead:
      console.error("%s: %s: %s image: %s\n", command, shownPath, d88fmt::kindName(image.kind()),
                    d88fmt::kConvertAdvice);
      return true;
  }
  if (d88fmt::isArchive(image.kind())) {
    console.error("%s: %s: a %s archive, not a disk image: take the image out of it first\n",
                  command, shownPath, d88fmt::kindName(image.kind()));
    return true;
  }
  return false;
}

}  // namespace d88cut

#include "opened_image.h"

#include <cstring>
#include <string>

#include "formats/join_plan.h"

namespace d88cut {

const char* readReasonOf(int error) { return error != 0 ? std::strerror(error) : "read error"; }

bool refuseOpened(const char* command, const char* shownPath, const d88::D88Reader& reader,
                  const d88fmt::AnyImage& image, d88fmt::OpenResult result, Console& console) {
  // In the words of the join plan, which the page says them in too.
  const std::string why = d88fmt::whyNotJoined(result, reader, image);
  if (why.empty()) {
    return false;
  }
  console.error("%s: %s: %s\n", command, shownPath, why.c_str());
  return true;
}

}  // namespace d88cut

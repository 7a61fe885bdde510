// Kept apart from shown_text.cpp so that a command that only asks whether
// text shows as it is links no std::string: the C++ runtime's string code
// brings its exception support, and with it the dynamic loader's
// thread-local storage beside the C library.
#include <cstdio>

#include "cmdline/shown_text.h"

namespace d88cmdline {

std::string shownPath(const std::string& path) {
  std::string shown;
  for (size_t at = 0; at < path.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8CharacterAt(path.data(), path.size(), at, codePoint);
    const bool readsAsEscape = codePoint == '\\' && at + 1 < path.size() && path[at + 1] == 'x';
    if (length != 0 && !isHiddenControl(codePoint) && !readsAsEscape) {
      shown.append(path, at, length);
      at += length;
      continue;
    }
    // A stray byte alone, a hidden control whole.
    const size_t escaped = length == 0 ? 1 : length;
    for (size_t i = 0; i < escaped; ++i) {
      char text[5];
      (void)std::snprintf(text, sizeof text, "\\x%02X",
                          static_cast<unsigned>(static_cast<uint8_t>(path[at + i])));
      shown += text;
    }
    at += escaped;
  }
  return shown;
}

}  // namespace d88cmdline

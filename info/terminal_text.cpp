#include "info/terminal_text.h"

#include <cstdio>

#include "cmdline/shown_text.h"

namespace d88info {

size_t utf8CharacterAt(const std::string& text, size_t at, uint32_t& codePoint) {
  return d88cmdline::utf8CharacterAt(text.data(), text.size(), at, codePoint);
}

bool isUtf8(const std::string& text) {
  uint32_t codePoint = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterAt(text, at, codePoint);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

bool isHiddenControl(uint32_t codePoint) { return d88cmdline::isHiddenControl(codePoint); }

std::string shownPath(const std::string& path) {
  std::string shown;
  for (size_t at = 0; at < path.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8CharacterAt(path, at, codePoint);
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

}  // namespace d88info

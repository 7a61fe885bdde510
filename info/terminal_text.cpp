/*
 * Forwards to the d88cmdline text helpers, taking std::string where they take pointer and size;
 * isUtf8 is built on the forwarded utf8CharacterAt.
 */
#include "info/terminal_text.h"

#include "cmdline/shown_text.h"

namespace d88info {

size_t utf8CharacterAt(const std::string& text, size_t at, uint32_t& codePoint) {
  return d88cmdline::utf8CharacterAt(text.data(), text.size(), at, codePoint);
}

bool isUtf8(const std::string& text) {
  uint32_t codePoint = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterAt(text, at, codePoint);
    // A length of 0 has to end the loop, since at would not advance.
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

bool isHiddenControl(uint32_t codePoint) { return d88cmdline::isHiddenControl(codePoint); }

std::string shownPath(const std::string& path) { return d88cmdline::shownPath(path); }

}  // namespace d88info

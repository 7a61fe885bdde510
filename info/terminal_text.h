// Paths and other outside text shown on a terminal: nothing in them may
// reach the terminal as a control it obeys or as a mark that reorders the
// line.
#ifndef D88INFO_TERMINAL_TEXT_H
#define D88INFO_TERMINAL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88info {

// The length of the well-formed UTF-8 character that starts at `at` of
// `text` (1 to 4), with its code point in `codePoint`; 0 where none does:
// a stray or cut byte, an overlong form, a surrogate, past U+10FFFF.
size_t utf8CharacterAt(const std::string& text, size_t at, uint32_t& codePoint);

bool isUtf8(const std::string& text);

// The controls and the characters that show no mark of their own (see
// d88cmdline::isHiddenControl).
bool isHiddenControl(uint32_t codePoint);

// `path` as a terminal may be shown it (see d88cmdline::shownPath).
std::string shownPath(const std::string& path);

}  // namespace d88info

#endif  // D88INFO_TERMINAL_TEXT_H

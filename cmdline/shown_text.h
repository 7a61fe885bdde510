// Outside text shown on a terminal: what of it may reach the terminal as it
// is. A control character would be obeyed, a bidirectional mark would
// reorder the line, and a byte that is not UTF-8 may start either.
#ifndef CMDLINE_SHOWN_TEXT_H
#define CMDLINE_SHOWN_TEXT_H

#include <cstddef>
#include <cstdint>

namespace d88cmdline {

// The length of the well-formed UTF-8 character that starts at `at` of the
// `size` bytes of `text` (1 to 4), with its code point in `codePoint`; 0
// where none does: a stray or cut byte, an overlong form, a surrogate, past
// U+10FFFF.
size_t utf8CharacterAt(const char* text, size_t size, size_t at, uint32_t& codePoint);

// The C0 controls, DEL, the C1 controls and the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool isHiddenControl(uint32_t codePoint);

// True when the NUL-terminated `text` is UTF-8 without a hidden control,
// so that a terminal shows it as it is.
bool showsAsIs(const char* text);

}  // namespace d88cmdline

#endif  // CMDLINE_SHOWN_TEXT_H

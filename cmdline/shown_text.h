// Outside text shown on a terminal: what of it may reach the terminal as it
// is. A control character would be obeyed, a bidirectional mark would
// reorder the line, an invisible character would make one name look like
// another, and a byte that is not UTF-8 may start any of them.
#ifndef CMDLINE_SHOWN_TEXT_H
#define CMDLINE_SHOWN_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88cmdline {

// The length of the well-formed UTF-8 character that starts at `at` of the
// `size` bytes of `text` (1 to 4), with its code point in `codePoint`; 0
// where none does: a stray or cut byte, an overlong form, a surrogate, past
// U+10FFFF.
size_t utf8CharacterAt(const char* text, size_t size, size_t at, uint32_t& codePoint);

// The C0 controls, DEL, the C1 controls, and the characters that show no
// mark of their own: the format characters (the bidirectional controls
// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069; U+00AD,
// U+200B to U+200D, U+2060 to U+2064, U+FEFF, the tags U+E0001 and U+E0020
// to U+E007F and the rest of the category), the line and paragraph
// separators U+2028 and U+2029, and every other default-ignorable code
// point (U+034F, U+115F, U+1160, U+17B4, U+17B5, U+180B to U+180F, U+3164,
// U+FE00 to U+FE0F, U+FFA0, U+FFF0 to U+FFF8, U+E0000 to U+E0FFF).
bool isHiddenControl(uint32_t codePoint);

// True when the NUL-terminated `text` is UTF-8 without a hidden control,
// so that a terminal shows it as it is.
bool showsAsIs(const char* text);

// `path` with every byte of a hidden control and every byte that is not
// part of a UTF-8 character shown as \xNN, the rest as it is; and a
// backslash followed by "x" shown as \x5C, so that "\x" always starts an
// escape and a name spelling one out cannot pass for the byte. Any other
// backslash stands as it is (a Windows path keeps its separators).
std::string shownPath(const std::string& path);

}  // namespace d88cmdline

#endif  // CMDLINE_SHOWN_TEXT_H

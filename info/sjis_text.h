// Disk names as text: Shift_JIS bytes decoded to UTF-8 where they decode.
#ifndef D88INFO_SJIS_TEXT_H
#define D88INFO_SJIS_TEXT_H

#include <string>

namespace d88info {

// `bytes` as UTF-8: ASCII as it is, Shift_JIS characters (code page 932)
// decoded, every other byte and every control byte as \xNN, and a
// backslash as \\, so that the text always tells the bytes it came from.
std::string decodeShiftJis(const std::string& bytes);

}  // namespace d88info

#endif  // D88INFO_SJIS_TEXT_H

// Disk names as text: Shift_JIS bytes decoded to UTF-8 where they decode.
#ifndef CMDLINE_SJIS_TEXT_H
#define CMDLINE_SJIS_TEXT_H

#include <string>

namespace d88cmdline {

// `bytes` as UTF-8: ASCII as it is, Shift_JIS characters (code page 932)
// decoded, every other byte and every control byte as \xNN, and a
// backslash as \\, so that the text always tells the bytes it came from.
std::string decodeShiftJis(const std::string& bytes);

// The name of an archive's entry, shown as a path is: as UTF-8 when the
// archive says it is (`declaredUtf8`) or its bytes are well-formed UTF-8
// (as zip writes names on Linux, unflagged), else decoded as Shift_JIS,
// as archives made on Japanese Windows store them.
std::string shownEntryName(const std::string& name, bool declaredUtf8);
// The same name as UTF-8 for JSON, which escapes what it must itself.
std::string entryNameAsUtf8(const std::string& name, bool declaredUtf8);

}  // namespace d88cmdline

#endif  // CMDLINE_SJIS_TEXT_H

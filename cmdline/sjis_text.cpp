#include "cmdline/sjis_text.h"

#include <cstdint>
#include <cstdio>

#include "cmdline/shown_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace d88cmdline {

namespace {

bool isLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
bool isTrailByte(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
bool isHalfWidthKatakana(uint8_t byte) { return byte >= 0xA1 && byte <= 0xDF; }

enum class Decoded {
  kCharacter,
  kPrivateUse,  // a character of the user-defined area: its bytes say nothing readable
  kNone,        // not a character of the code page
};

// Code page 932 maps its user-defined lead bytes (F0 to F9) to the
// private-use area, whose code points show as nothing or as boxes.
bool isPrivateUse(uint32_t codePoint) { return codePoint >= 0xE000 && codePoint <= 0xF8FF; }

#if !defined(_WIN32)
// The code point of `utf8` when it is a character of three bytes, as
// every code point from U+0800 to U+FFFF is; 0 otherwise.
uint32_t threeByteCodePoint(const char* utf8, size_t length) {
  if (length != 3) {
    return 0;
  }
  const auto byte = [utf8](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(utf8[i]));
  };
  return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
}
#endif

// One Shift_JIS character of `length` bytes appended to `out` as UTF-8
// when it decodes to a character outside the private-use area.
Decoded decodeCharacter(const char* bytes, size_t length, std::string& out) {
#if defined(_WIN32)
  constexpr unsigned kShiftJisCodePage = 932;
  wchar_t wide[4];
  const int wideLength = MultiByteToWideChar(kShiftJisCodePage, MB_ERR_INVALID_CHARS, bytes,
                                             static_cast<int>(length), wide, 4);
  if (wideLength <= 0) {
    return Decoded::kNone;
  }
  if (wideLength == 1 && isPrivateUse(static_cast<uint32_t>(wide[0]))) {
    return Decoded::kPrivateUse;
  }
  char utf8[16];
  const int utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, sizeof utf8, nullptr, nullptr);
  if (utf8Length <= 0) {
    return Decoded::kNone;
  }
  out.append(utf8, static_cast<size_t>(utf8Length));
  return Decoded::kCharacter;
#else
  static const iconv_t converter = iconv_open("UTF-8", "CP932");
  // iconv_open's documented failure value.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return Decoded::kNone;
  }
  (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char utf8[16];
  char* in = const_cast<char*>(bytes);  // iconv's interface is not const
  size_t inLeft = length;
  char* outAt = utf8;
  size_t outLeft = sizeof utf8;
  if (iconv(converter, &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      outLeft == sizeof utf8) {
    return Decoded::kNone;
  }
  const size_t utf8Length = sizeof utf8 - outLeft;
  if (isPrivateUse(threeByteCodePoint(utf8, utf8Length))) {
    return Decoded::kPrivateUse;
  }
  out.append(utf8, utf8Length);
  return Decoded::kCharacter;
#endif
}

void appendEscaped(uint8_t byte, std::string& out) {
  char text[5];
  (void)std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

}  // namespace

std::string decodeShiftJis(const std::string& bytes) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte == '\\') {
      out += "\\\\";
      ++at;
      continue;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    size_t length = 0;
    if (isHalfWidthKatakana(byte)) {
      length = 1;
    } else if (isLeadByte(byte) && at + 1 < bytes.size() &&
               isTrailByte(static_cast<uint8_t>(bytes[at + 1]))) {
      length = 2;
    }
    const Decoded decoded =
        length == 0 ? Decoded::kNone : decodeCharacter(bytes.data() + at, length, out);
    if (decoded == Decoded::kCharacter) {
      at += length;
      continue;
    }
    // A character of the private-use area is shown as all its bytes; a
    // lead byte that starts no character is shown alone, and what follows
    // it is read afresh.
    const size_t shown = decoded == Decoded::kPrivateUse ? length : 1;
    for (size_t i = 0; i < shown; ++i) {
      appendEscaped(static_cast<uint8_t>(bytes[at + i]), out);
    }
    at += shown;
  }
  return out;
}

namespace {

bool wellFormedUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8CharacterAt(text.data(), text.size(), at, codePoint);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

std::string entryNameAsUtf8(const std::string& name, bool declaredUtf8) {
  return declaredUtf8 || wellFormedUtf8(name) ? name : decodeShiftJis(name);
}

std::string shownEntryName(const std::string& name, bool declaredUtf8) {
  return declaredUtf8 || wellFormedUtf8(name) ? shownPath(name) : decodeShiftJis(name);
}

}  // namespace d88cmdline

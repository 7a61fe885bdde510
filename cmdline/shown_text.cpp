#include "cmdline/shown_text.h"

#include <cstring>

namespace d88cmdline {

namespace {

bool isContinuation(uint8_t byte) { return (byte & 0xC0u) == 0x80u; }

}  // namespace

size_t utf8CharacterAt(const char* text, size_t size, size_t at, uint32_t& codePoint) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  uint32_t least = 0;  // the smallest code point of that length: below it, an overlong form
  if (lead < 0x80u) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2u && lead <= 0xDFu) {
    length = 2;
    least = 0x80;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    length = 3;
    least = 0x800;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    length = 4;
    least = 0x10000;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (size - at < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[at + i]);
    if (!isContinuation(byte)) {
      return 0;
    }
    codePoint = (codePoint << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < least || surrogate || codePoint > 0x10FFFF) {
    return 0;
  }
  return length;
}

namespace {

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// The format characters (general category Cf), the line and paragraph
// separators, and the rest of the default-ignorable code points (fillers
// such as U+3164, variation selectors, the tags' whole block): none shows
// as a mark of its own, so a name holding them looks like one without
// them, or breaks the line. In rising order.
constexpr CodeRange kInvisibleRanges[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

}  // namespace

bool isHiddenControl(uint32_t codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F)) {
    return true;
  }
  for (const CodeRange& range : kInvisibleRanges) {
    if (codePoint >= range.first && codePoint <= range.last) {
      return true;
    }
  }
  return false;
}

bool showsAsIs(const char* text) {
  const size_t size = std::strlen(text);
  for (size_t at = 0; at < size;) {
    uint32_t codePoint = 0;
    const size_t length = utf8CharacterAt(text, size, at, codePoint);
    if (length == 0 || isHiddenControl(codePoint)) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace d88cmdline

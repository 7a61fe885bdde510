#include "cmdline/console_output.h"

#include <cerrno>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

#include "cmdline/shown_text.h"

namespace d88cmdline {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint32_t kFirstSupplementary = 0x10000;
constexpr char16_t kHighSurrogate = 0xD800;
constexpr char16_t kLowSurrogate = 0xDC00;
constexpr uint32_t kSurrogateBits = 10;
constexpr uint32_t kSurrogateMask = 0x3FF;

bool writeBytes(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // Flushes even after a short write, and counts a failed flush as a failure, since buffered bytes
  // may be refused only here.
  return std::fflush(stream) == 0 && written;
}

#if defined(_WIN32)
// The console `stream` writes to; null for a file, a pipe or no handle.
HANDLE consoleOf(std::FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0) {
    return nullptr;
  }
  const intptr_t handle = _get_osfhandle(descriptor);
  if (handle == -1 || handle == -2) {
    return nullptr;
  }
  DWORD mode = 0;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands out handles as integers
  HANDLE console = reinterpret_cast<HANDLE>(handle);
  // The mode itself is not used: the call fails on a handle that is not a console, which tells the
  // two apart.
  return GetConsoleMode(console, &mode) != 0 ? console : nullptr;
}

// In slices, since old consoles refuse a long write; a slice never ends
// between the two halves of a surrogate pair.
bool writeConsole(HANDLE console, const std::u16string& units) {
  constexpr size_t kSlice = 8192;
  for (size_t at = 0; at < units.size();) {
    size_t length = units.size() - at < kSlice ? units.size() - at : kSlice;
    const char16_t last = units[at + length - 1];
    if (length > 1 && last >= kHighSurrogate && last < kLowSurrogate) {
      --length;
    }
    DWORD written = 0;
    if (WriteConsoleW(console, units.data() + at, static_cast<DWORD>(length), &written, nullptr) ==
            0 ||
        written == 0) {
      errno = EIO;
      return false;
    }
    at += written;
  }
  return true;
}

// Shift_JIS as Windows knows it.
constexpr UINT kShiftJisCodePage = 932;

// `length` bytes of Shift_JIS as a console's wide-character write takes
// them, with carriage return + line feed for each line feed; a byte that
// spells no character becomes U+FFFD, as the system converts it.
std::u16string shiftJisUnits(const char* text, size_t length) {
  std::u16string units;
  if (length == 0 || length > static_cast<size_t>(INT32_MAX)) {
    return units;
  }
  const int bytes = static_cast<int>(length);
  const int count = MultiByteToWideChar(kShiftJisCodePage, 0, text, bytes, nullptr, 0);
  if (count <= 0) {
    return units;
  }
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(kShiftJisCodePage, 0, text, bytes, wide.data(), count);
  units.reserve(wide.size() + 2);
  for (const wchar_t unit : wide) {
    if (unit == L'\n') {
      units += u"\r\n";
    } else {
      units += static_cast<char16_t>(unit);
    }
  }
  return units;
}
#endif

}  // namespace

std::u16string consoleUnits(const std::string& text) {
  std::u16string units;
  units.reserve(text.size() + text.size() / 8);
  for (size_t at = 0; at < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = utf8CharacterAt(text.data(), text.size(), at, codePoint);
    if (length == 0) {
      // One mark for each byte: a three-byte character cut off after two bytes gives two marks.
      units += kReplacement;
      ++at;
      continue;
    }
    at += length;
    if (codePoint == '\n') {
      units += u"\r\n";
    } else if (codePoint < kFirstSupplementary) {
      units += static_cast<char16_t>(codePoint);
    } else {
      // For U+1F600, above is 0xF600: its upper bits, 0x3D, give 0xD83D, and its lower ten, 0x200,
      // give 0xDE00.
      const uint32_t above = codePoint - kFirstSupplementary;
      units += static_cast<char16_t>(kHighSurrogate + (above >> kSurrogateBits));
      units += static_cast<char16_t>(kLowSurrogate + (above & kSurrogateMask));
    }
  }
  return units;
}

bool writeShiftJisText(std::FILE* stream, const char* text, size_t length) {
#if defined(_WIN32)
  HANDLE console = consoleOf(stream);
  if (console != nullptr) {
    return std::fflush(stream) == 0 && writeConsole(console, shiftJisUnits(text, length));
  }
#endif
  const bool written = std::fwrite(text, 1, length, stream) == length;
  return std::fflush(stream) == 0 && written;
}

bool writeText(std::FILE* stream, const std::string& text) {
#if defined(_WIN32)
  HANDLE console = consoleOf(stream);
  if (console != nullptr) {
    // What the stream holds yet goes first.
    return std::fflush(stream) == 0 && writeConsole(console, consoleUnits(text));
  }
#endif
  return writeBytes(stream, text);
}

}  // namespace d88cmdline

/*
 * Converts a whole UTF-8 text to Shift_JIS with iconv, and throws when iconv reports an error or
 * leaves input over.
 */
#include "sjis.h"

#include <iconv.h>

#include <stdexcept>
#include <vector>

namespace d88test {

std::string sjis(const std::string& utf8) {
  iconv_t converter = iconv_open("SHIFT_JIS", "UTF-8");
  // iconv_open reports failure as (iconv_t)-1.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    throw std::runtime_error("no UTF-8 to Shift_JIS converter");
  }
  std::string in = utf8;
  // A Shift_JIS character takes at most two bytes, so twice the input is enough; the 16 keep the
  // buffer non-empty for an empty text.
  std::vector<char> out(in.size() * 2 + 16);
  char* inPointer = in.data();
  size_t inLeft = in.size();
  char* outPointer = out.data();
  size_t outLeft = out.size();
  const size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
  iconv_close(converter);
  if (done == static_cast<size_t>(-1) || inLeft != 0) {
    throw std::runtime_error("text not convertible to Shift_JIS: " + utf8);
  }
  return std::string(out.data(), out.size() - outLeft);
}

}  // namespace d88test

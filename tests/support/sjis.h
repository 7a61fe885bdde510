// Expected console texts, written in the tests as readable UTF-8 and turned
// into Shift_JIS by the C library's converter, independently of the bytes
// that the program carries.
#ifndef D88_TESTS_SJIS_H
#define D88_TESTS_SJIS_H

#include <string>

namespace d88test {

std::string sjis(const std::string& utf8);

}  // namespace d88test

#endif  // D88_TESTS_SJIS_H

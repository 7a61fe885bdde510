// The files a command wrote, compared as bytes with those it should have.
#ifndef D88_TESTS_EXPECT_FILES_H
#define D88_TESTS_EXPECT_FILES_H

#include <gtest/gtest.h>

#include "support/dir_files.h"

namespace d88test {

// Every expected file written with its bytes, and no other.
inline void expectFiles(const Files& actual, const Files& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto it = actual.find(name);
    if (it == actual.end()) {
      ADD_FAILURE() << name << " was not written";
      continue;
    }
    EXPECT_EQ(it->second.size(), bytes.size()) << name;
    EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
  for (const auto& entry : actual) {
    EXPECT_EQ(expected.count(entry.first), 1u) << "unexpected file " << entry.first;
  }
}

}  // namespace d88test

#endif  // D88_TESTS_EXPECT_FILES_H

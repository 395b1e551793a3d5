// What GetVersionNum must write, checked the same way for the linked and the loaded
// library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

template <class GetVersion>
void ExpectVersionRecord(GetVersion getVersion) {
  unsigned char record[20];
  std::memset(record, 0xCC, sizeof record);
  EXPECT_EQ(getVersion(record), 0);
  const unsigned char expected[20] = {'V', 'E', 'L', 'O', 'R', '_', 'D', 'L', 'L', '_', 'V', '1', '.', '1'};
  EXPECT_EQ(0, std::memcmp(record, expected, sizeof expected));
}

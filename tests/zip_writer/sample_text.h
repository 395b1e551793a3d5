// Text-like test data: words from a small vocabulary, seeded, so tests can make the
// same bytes again to compare.
#pragma once

#include <random>
#include <string>

namespace zip_writer_test {

inline std::string SampleText(std::size_t n, unsigned seed) {
  static const char* words[] = {"archive", "entry", "the", "folder", "data", "writer", "of", "zip"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += std::string(words[rng() % 8]) + (rng() % 7 ? " " : "\r\n");
  s.resize(n);
  return s;
}

}  // namespace zip_writer_test

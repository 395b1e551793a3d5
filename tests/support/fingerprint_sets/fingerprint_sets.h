// The public FVC fingerprint sets beside the project (10 fingers x 8 impressions of
// 256 x 304 grey PGM each) and the FVC protocol's error rates.
#ifndef FINGERPRINT_SETS_H
#define FINGERPRINT_SETS_H

#include <cstdint>
#include <string>
#include <vector>

namespace fpsets {

inline constexpr int kWidth = 256;
inline constexpr int kHeight = 304;
inline constexpr int kFingers = 10;
inline constexpr int kImpressions = 8;
inline constexpr const char* kSetNames[] = {"fvc2002_db1", "fvc2004_db2"};

// Folder of the sets as this program sees it (under Wine: the Z: drive path).
std::string Root();

// Reads a binary 8-bit PGM of exactly 256 x 304; false on any other file.
bool ReadPgm(const std::string& path, std::vector<std::uint8_t>& pixels);

// Path of finger f (0..9) impression i (0..7) of a set.
std::string ImagePath(const std::string& set, int finger, int impression);

struct Image {
  int finger;
  int impression;
  std::vector<std::uint8_t> pixels;
};

// All 80 images of a set, finger by finger; empty when the set cannot be read.
std::vector<Image> LoadSet(const std::string& set);

// Scores of the protocol's pairs: genuine = every pair of impressions of one finger
// (earlier impression as the first template); impostor = every pair of different
// fingers (each unordered pair once, lower finger first).
struct Scores {
  std::vector<int> genuine;
  std::vector<int> impostor;
};

struct ErrorRates {
  double eer;            // equal error rate, 0..1
  double fnmr_at_fmr1;   // false non-match rate at the lowest threshold with FMR <= 1%
  int threshold_fmr1;
};
// A pair matches when its score is at least the threshold.
ErrorRates ComputeErrorRates(const Scores& scores);

// Fraction of scores at or above the threshold.
double RateAtOrAbove(const std::vector<int>& scores, int threshold);

// One line of counts per 10-point band of scores, for reports.
std::string Distribution(const std::vector<int>& scores);

}  // namespace fpsets

#endif  // FINGERPRINT_SETS_H

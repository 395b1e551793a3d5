/*
 * Reads sets of fingerprint images from disk and turns match scores into error rates and a
 * printable histogram. LoadSet builds each path with ImagePath and reads it with ReadPgm, and one
 * unreadable image empties the whole set. The scoring half keeps no state: ComputeErrorRates
 * sweeps a threshold over both score lists and asks RateAtOrAbove for the share that matches at
 * each step.
 */
#include "fingerprint_sets.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fpsets {

std::string Root() {
#ifdef _WIN32
  // Wine maps the Unix file system to drive Z:.
  return std::string("Z:") + FINGERPRINT_ROOT;
#else
  return FINGERPRINT_ROOT;
#endif
}

bool ReadPgm(const std::string& path, std::vector<std::uint8_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0;
  int height = 0;
  int maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P5" || width != kWidth ||
      height != kHeight || maxval != 255) {
    return false;
  }
  in.get();  // the single white-space character before the raster
  pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  return in.gcount() == static_cast<std::streamsize>(pixels.size());
}

std::string ImagePath(const std::string& set, int finger, int impression) {
  char name[32];
  // File names count from 1 and fingers from 101, so finger 0, impression 0 is "/101_1.pgm" and
  // finger 9, impression 7 is "/110_8.pgm".
  std::snprintf(name, sizeof name, "/%d_%d.pgm", 101 + finger, 1 + impression);
  return Root() + "/" + set + name;
}

std::vector<Image> LoadSet(const std::string& set) {
  std::vector<Image> images;
  for (int f = 0; f < kFingers; ++f) {
    for (int i = 0; i < kImpressions; ++i) {
      Image image{f, i, {}};
      if (!ReadPgm(ImagePath(set, f, i), image.pixels)) return {};
      images.push_back(std::move(image));
    }
  }
  return images;
}

double RateAtOrAbove(const std::vector<int>& scores, int threshold) {
  if (scores.empty()) return 0;
  std::size_t n = 0;
  for (int s : scores) n += s >= threshold;
  return static_cast<double>(n) / static_cast<double>(scores.size());
}

ErrorRates ComputeErrorRates(const Scores& scores) {
  ErrorRates r{1.0, 1.0, 101};
  // Two rates differ by at most 1, so the first threshold always replaces this start value.
  double best_gap = 2.0;
  bool fmr1_found = false;
  for (int t = 0; t <= 101; ++t) {
    const double fmr = RateAtOrAbove(scores.impostor, t);
    const double fnmr = 1.0 - RateAtOrAbove(scores.genuine, t);
    // The strict comparison keeps the lowest threshold when several have the same gap.
    if (std::fabs(fmr - fnmr) < best_gap) {
      best_gap = std::fabs(fmr - fnmr);
      r.eer = (fmr + fnmr) / 2;
    }
    // The rate of impostor matches can only fall as t rises, so the first hit is the lowest
    // threshold.
    if (!fmr1_found && fmr <= 0.01) {
      fmr1_found = true;
      r.fnmr_at_fmr1 = fnmr;
      r.threshold_fmr1 = t;
    }
  }
  return r;
}

std::string Distribution(const std::vector<int>& scores) {
  int band[11] = {};
  // Scores below 0 count in the first band and scores above 100 in the last: 95 goes to band 9,
  // 100 to band 10.
  for (int s : scores) ++band[s < 0 ? 0 : (s > 100 ? 10 : s / 10)];
  std::ostringstream out;
  for (int b = 0; b < 11; ++b) out << (b == 0 ? "" : " ") << b * 10 << (b == 10 ? "" : "+") << ":" << band[b];
  return out.str();
}

}  // namespace fpsets

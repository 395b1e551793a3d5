// Templates built in code for the matcher's tests and benchmark: plausible prints
// (minutiae inside an oval foreground, background cells away from every minutia, a
// core or two), and new impressions of the same finger moved, rotated and jittered.
#pragma once

#include <array>
#include <cstdint>

#include "template_format.h"

namespace synthetic {

using Bytes = std::array<std::uint8_t, velor::kTemplateSize>;

// Small deterministic generator (splitmix64), so every run sees the same prints.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  int Uniform(int lo, int hi);  // lo..hi inclusive
 private:
  std::uint64_t state_;
};

// A print with `count` minutiae (1..50).
velor::TemplateFields RandomPrint(Rng& rng, int count);

// The same finger again: rotated by `degrees` about the print's centre and shifted by
// (dx, dy), positions jittered by up to `jitter` pixels and angles by up to 3 degrees,
// with `churn` minutiae lost and as many new ones found. Minutiae that leave the image
// are dropped.
velor::TemplateFields Reimpression(const velor::TemplateFields& print, Rng& rng, int degrees, int dx, int dy,
                                   int jitter, int churn);

// Entirely random bytes, with the format byte 3 and a count of 1..50 so that a reader
// works through them: foreign or corrupt templates.
Bytes HostileBytes(Rng& rng);

Bytes Encode(const velor::TemplateFields& t);

}  // namespace synthetic

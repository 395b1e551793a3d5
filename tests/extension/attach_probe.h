/*
 * Separate bits, combined into the exit code that the test compares.
 */
#pragma once

enum ProbeBits {
  kVelorLoaded = 1,
  kMatch2FpFound = 2,
  kEalgLoaded = 4,
  kCharMatchFound = 8,
  kClassesRegistered = 16,
  kAllReleased = 32,
  kProbeLoadFailed = 64,
};

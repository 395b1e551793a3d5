// Attaching the library in a process of its own, with the matcher libraries present
// or absent beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "attach_probe.h"
#include "win_test_support.h"

namespace fs = std::filesystem;

namespace {

struct AttachCase {
  const char* what;
  const char* velor;  // library copied as VELOR_DLL.dll, or null
  const char* ealg;   // library copied as eAlgDLL.dll, or null
  // Matcher bits only; the test adds the class and release bits, which hold in every case.
  int expected;       // ProbeBits
};

class AttachMatrix : public ::testing::TestWithParam<AttachCase> {};

// Each case gets a fresh folder with the probe, the extension and the chosen fakes under the names
// the extension looks for, so the outcome depends on what was copied. A separate process keeps one
// case's loaded modules out of the next.
TEST_P(AttachMatrix, LoadsMatchersUpToTheFirstFailure) {
  const AttachCase& c = GetParam();
  test_support::TempDir dir;
  const fs::path bin = test_support::ProgramFolder();
  fs::copy_file(bin / "attach_probe.exe", dir / "attach_probe.exe");
  fs::copy_file(bin / "vornissystemcore.pbx", dir / "vornissystemcore.pbx");
  if (c.velor) fs::copy_file(bin / c.velor, dir / "VELOR_DLL.dll");
  if (c.ealg) fs::copy_file(bin / c.ealg, dir / "eAlgDLL.dll");

  const int bits = test_support::RunProcess((dir / "attach_probe.exe").wstring(), dir.path());
  // Compared for equality, so an extra bit fails as well as a missing one. With both matchers the
  // code is 15 | 16 | 32 = 63; with none it is 48.
  EXPECT_EQ(bits, c.expected | kClassesRegistered | kAllReleased) << c.what;
}

// The second and last rows fix the order: eAlgDLL.dll is there to be found, yet stays unloaded
// because VELOR_DLL.dll, or its Match2Fp, is missing.
INSTANTIATE_TEST_SUITE_P(
    Matchers, AttachMatrix,
    ::testing::Values(
        AttachCase{"none", nullptr, nullptr, 0},
        AttachCase{"only eAlgDLL: not loaded without VELOR_DLL", nullptr, "fake_ealg.dll", 0},
        AttachCase{"only VELOR_DLL", "fake_velor_match.dll", nullptr,
                   kVelorLoaded | kMatch2FpFound},
        AttachCase{"both", "fake_velor_match.dll", "fake_ealg.dll",
                   kVelorLoaded | kMatch2FpFound | kEalgLoaded | kCharMatchFound},
        AttachCase{"VELOR_DLL without Match2Fp stops before eAlgDLL", "fake_velor_noexport.dll",
                   "fake_ealg.dll", kVelorLoaded}));

}  // namespace

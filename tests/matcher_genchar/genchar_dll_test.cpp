// GenChar as the shipped library exports it: found by name and at its ordinal, and
// giving the same template and skeleton as the core it forwards to.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "fingerprint_sets.h"
#include "gen_pipeline.h"

namespace {

using GenCharFn = int(WINAPI*)(unsigned char* image, unsigned char* template_out);

// Puts one real print, which must return 0, and one all-white image, which must return 1, through
// the library and the core, so that a success and a failure are both compared.
TEST(GenCharExport, MatchesTheCoreOnARealAndABlankImage) {
  HMODULE module = LoadLibraryW(L"VELOR_DLL.dll");
  ASSERT_NE(module, nullptr);
  FARPROC by_name = GetProcAddress(module, "GenChar");
  ASSERT_NE(by_name, nullptr);
  // MAKEINTRESOURCEA carries the ordinal in the name pointer, so this looks up export 3 without
  // using a name.
  EXPECT_EQ(by_name, GetProcAddress(module, MAKEINTRESOURCEA(3)));
  const auto gen_char = reinterpret_cast<GenCharFn>(reinterpret_cast<void*>(by_name));

  std::vector<std::uint8_t> print;
  const std::string path = fpsets::ImagePath(fpsets::kSetNames[0], 0, 0);
  ASSERT_TRUE(fpsets::ReadPgm(path, print)) << "cannot read " << path;
  std::vector<std::uint8_t> blank(velor::kImageSize, 255);
  for (const std::vector<std::uint8_t>* image : {&print, &blank}) {
    // Each call overwrites its image with the skeleton, so the library and the core need separate
    // copies.
    std::vector<std::uint8_t> through_dll = *image;
    std::vector<std::uint8_t> through_core = *image;
    unsigned char from_dll[velor::kTemplateSize];
    unsigned char from_core[velor::kTemplateSize];
    // A failing call leaves most of the template untouched; the same fill in both buffers keeps
    // those bytes equal for the memcmp.
    std::memset(from_dll, 0x5A, sizeof from_dll);
    std::memset(from_core, 0x5A, sizeof from_core);
    const int result = gen_char(through_dll.data(), from_dll);
    const velor::Result core = velor::GenerateTemplate(through_core.data(), from_core);
    EXPECT_EQ(core, image == &print ? velor::Result::kOk : velor::Result::kTooFewMinutiae);
    EXPECT_EQ(result, image == &print ? 0 : 1);
    EXPECT_EQ(std::memcmp(from_dll, from_core, sizeof from_dll), 0);
    EXPECT_EQ(through_dll, through_core);
  }
  FreeLibrary(module);
}

}  // namespace

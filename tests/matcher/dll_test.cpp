// The shipped library as its caller sees it: loaded by file name, exports found by
// name and at their ordinals.
#include <windows.h>

#include <gtest/gtest.h>

#include "synthetic_prints.h"
#include "version_record.h"

namespace {

using MatchFn = int(WINAPI*)(const unsigned char*, const unsigned char*);
using VersionFn = int(__cdecl*)(unsigned char*);

template <class Fn>
Fn Find(HMODULE module, const char* name) {
  // Gives null when the name is not exported, so callers check the result before calling it. The
  // step through void* avoids compiler warnings about casting between unlike function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Keeps the library loaded for the length of a test. Pointers obtained from Find must not be used
// after this object is gone.
struct Library {
  HMODULE module = LoadLibraryW(L"VELOR_DLL.dll");
  ~Library() {
    if (module) FreeLibrary(module);
  }
};

TEST(VelorDll, ExportsByNameAndOrdinal) {
  Library lib;
  ASSERT_NE(lib.module, nullptr);
  struct Export { const char* name; WORD ordinal; };
  for (const Export& e : {Export{"GetVersionNum", 4}, Export{"Match2Fp", 5}}) {
    FARPROC byName = GetProcAddress(lib.module, e.name);
    EXPECT_NE(byName, nullptr) << e.name;
    // MAKEINTRESOURCEA passes the ordinal where a name is expected, so both lookups must end at
    // the same address.
    EXPECT_EQ(byName, GetProcAddress(lib.module, MAKEINTRESOURCEA(e.ordinal))) << e.name;
  }
}

TEST(VelorDll, ScoresAndReportsItsVersion) {
  Library lib;
  ASSERT_NE(lib.module, nullptr);
  auto match = Find<MatchFn>(lib.module, "Match2Fp");
  auto version = Find<VersionFn>(lib.module, "GetVersionNum");
  ASSERT_TRUE(match && version);

  // The fixed seed gives the same prints on every run. All prints draw from this one generator, so
  // adding or reordering draws changes those that follow.
  synthetic::Rng rng(31);
  const velor::TemplateFields base = synthetic::RandomPrint(rng, 40);
  const synthetic::Bytes a = synthetic::Encode(base);
  const synthetic::Bytes same = synthetic::Encode(synthetic::Reimpression(base, rng, 10, 4, -4, 2, 3));
  const synthetic::Bytes other = synthetic::Encode(synthetic::RandomPrint(rng, 40));
  EXPECT_EQ(match(a.data(), a.data()), 100);
  EXPECT_GE(match(a.data(), same.data()), 50);
  EXPECT_LT(match(a.data(), other.data()), 50);

  ExpectVersionRecord(version);
}

}  // namespace

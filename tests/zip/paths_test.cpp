// The check that an output path stays inside the base folder, long paths included.
#include <gtest/gtest.h>

#include <string>

#include "win/paths.h"

using vornis::zip::FullPath;
using vornis::zip::LiesInside;

TEST(ZipPaths, InsideTheBaseFolderOnly) {
  const std::wstring base = L"C:\\base\\target";
  const std::wstring longPart = std::wstring(200, L'a') + L"\\" + std::wstring(150, L'b');
  const struct {
    std::wstring path;
    bool inside;
  } cases[] = {
      {base + L"\\a.txt", true},
      {base + L"\\.\\sub\\a.txt", true},
      {L"c:\\BASE\\Target\\a.txt", true},  // the file system ignores case
      {base + L"\\" + longPart + L"\\f.txt", true},
      {base + L"\\" + longPart + L"\\..\\f.txt", true},
      {base + L"\\" + longPart + L"\\..\\..\\..\\f.txt", false},
      {base + L"\\sub\\..\\..\\f.txt", false},
      {base, false},
      {base + L"\\", false},
      {base + L"x\\a.txt", false},  // a sibling whose name begins like the base
      {L"C:\\elsewhere\\a.txt", false},
  };
  for (const std::wstring& folder : {base, base + L"\\"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(LiesInside(c.path, folder), c.inside)
          << std::string(c.path.begin(), c.path.end()).substr(0, 80);
    }
  }
  // Past MAX_PATH the full path still comes back whole.
  const std::wstring deep = base + L"\\" + longPart + L"\\f.txt";
  ASSERT_GT(deep.size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(FullPath(deep), deep);
  EXPECT_EQ(FullPath(base + L"\\" + longPart + L"\\..\\f.txt"),
            base + L"\\" + std::wstring(200, L'a') + L"\\f.txt");
}

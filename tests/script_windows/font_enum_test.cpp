// fontenumerator with a script callback object: every screen family reaches
// "onnewfont", in the order of a direct enumeration, until the event answers no.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script_host.h"

using script_host::Arg;
using script_host::HostCall;

namespace {

// Windows goes on enumerating as long as the callback returns nonzero; the list travels through
// the LPARAM.
int CALLBACK Collect(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM list) {
  reinterpret_cast<std::vector<std::string>*>(list)->push_back(font->lfFaceName);
  return 1;
}

std::vector<std::string> ScreenFamilies() {
  std::vector<std::string> names;
  HDC dc = GetDC(nullptr);
  // Without a family name Windows reports one font for each family, which gives the reference list
  // and its order.
  EnumFontFamiliesA(dc, nullptr, reinterpret_cast<FONTENUMPROCA>(Collect),
                    reinterpret_cast<LPARAM>(&names));
  ReleaseDC(nullptr, dc);
  return names;
}

// Members are destroyed in reverse order, so the enumerator goes first and the library holding its
// code last.
class FontEnumeration : public ::testing::Test {
 protected:
  script_host::ExtensionLibrary library;
  script_host::Host host;
  script_host::ObjectPtr enumerator;
  rt::ObjectHandle script = nullptr;
  std::vector<std::string> seen;

  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    enumerator = library.Create(host, "fontenumerator", &script);
    ASSERT_TRUE(enumerator);
  }
  // A callback object whose event answers `answer(k)` at its k-th call (from 1).
  rt::ObjectHandle Callback(std::function<std::int16_t(int)> answer) {
    rt::ClassHandle cls = host.DefineClass("fontcallback");
    host.DefineEvent(cls, "onnewfont", "IS", 1, [this, answer](HostCall& call) {
      seen.push_back(call.arg(0).Text());
      // The name is stored before the answer is asked for, so k is 1 at the first call. It counts
      // from the last clearing of `seen`, not from the creation of the callback object.
      call.result().SetInt(answer(static_cast<int>(seen.size())));
      return rt::kOk;
    });
    return host.NewObject(cls);
  }
  // Index 1 enumerates the screen's fonts, index 0 the default printer's. The result is 1 when the
  // event let the enumeration run to its end, and 0 when it stopped or nothing was heard.
  std::int32_t Enumerate(std::uint16_t index, rt::ObjectHandle callback) {
    auto out = host.Call(enumerator.get(), script, index, {Arg::ObjectRef(callback)});
    EXPECT_EQ(out.status, 0);
    return out.result().Long();
  }
};

TEST_F(FontEnumeration, EveryScreenFamilyInOrderWhileTheEventSaysGoOn) {
  const std::vector<std::string> direct = ScreenFamilies();
  ASSERT_GT(direct.size(), 3u);
  EXPECT_EQ(Enumerate(1, Callback([](int) { return 1; })), 1);
  EXPECT_EQ(seen, direct);
  // Each call set up for the event must have been released again.
  EXPECT_EQ(host.OpenCallInfos(), 0);
}

TEST_F(FontEnumeration, AnyAnswerButOneStopsAfterThatFamily) {
  for (std::int16_t stop : {0, 2, -1}) {
    // Without this the next round would start at k = 4 and never meet the stop at 3.
    seen.clear();
    EXPECT_EQ(Enumerate(1, Callback([stop](int k) -> std::int16_t { return k == 3 ? stop : 1; })), 0);
    EXPECT_EQ(seen.size(), 3u) << stop;
  }
}

TEST_F(FontEnumeration, ACallbackWithoutTheEventHearsNothing) {
  rt::ObjectHandle plain = host.NewObject(host.DefineClass("nonvisualobject"));
  EXPECT_EQ(Enumerate(1, plain), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(FontEnumeration, PrinterFontsOfTheDefaultPrinterOrNoneWithoutOne) {
  char name[512];
  DWORD size = sizeof name;
  // Whether a printer exists depends on the machine, so the expected result is chosen at run time.
  const bool hasPrinter = GetDefaultPrinterA(name, &size);
  const std::int32_t result = Enumerate(0, Callback([](int) { return 1; }));
  if (!hasPrinter) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(seen.empty());
  } else {
    EXPECT_EQ(result, 1);
  }
}

TEST_F(FontEnumeration, UnknownIndexes) {
  // The enumerator knows 0 and 1, so 2 is the first index it refuses. The callback class instead
  // answers 0 for both indexes tried.
  EXPECT_EQ(host.Call(enumerator.get(), script, 2).status, -15);
  auto callback = library.Create(host, "fontcallback");
  EXPECT_EQ(host.Call(callback.get(), nullptr, 0).status, 0);
  EXPECT_EQ(host.Call(callback.get(), nullptr, 7).status, 0);
}

}  // namespace

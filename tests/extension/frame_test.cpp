// The extension library as the run-time meets it: version, catalogue, factories,
// unknown method indexes and destroy.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "script_host.h"

using script_host::ExtensionLibrary;
using script_host::Host;

namespace {

// Binary mode keeps line ends as stored, which the size and '\r' checks rely on. A file that
// cannot be opened gives an empty string, caught by the size assertion.
std::string ReadGolden() {
  std::ifstream in(CATALOGUE_GOLDEN, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own library and host. The fatal assertion in SetUp keeps the test body from
// running when the library did not load. The host is declared last and so goes first, while the
// library still exists.
class ExtensionFrame : public ::testing::Test {
 protected:
  ExtensionLibrary library;
  Host host;
  void SetUp() override { ASSERT_TRUE(library.loaded()) << "vornissystemcore.pbx not loaded"; }
};

TEST_F(ExtensionFrame, VersionIsSystemCodePageOnEveryCall) {
  EXPECT_EQ(library.GetVersion(), 2560u);
  EXPECT_EQ(library.GetVersion(), 2560u);
}

TEST_F(ExtensionFrame, CatalogueIsTheGoldenTextAtOneAddress) {
  const std::string golden = ReadGolden();
  ASSERT_EQ(golden.size(), 2706u);
  const char* first = library.GetDescription();
  EXPECT_EQ(std::string(first), golden);
  // Compares pointers, not text: repeated calls must hand out the same storage.
  EXPECT_EQ(library.GetDescription(), first);
  EXPECT_EQ(std::string(first).find('\r'), std::string::npos);
}

// Method index: position of a function or subroutine within its class block.
std::vector<std::string> MethodsOf(const std::string& catalogue, const std::string& cls) {
  std::istringstream lines(catalogue);
  std::vector<std::string> methods;
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    // The space after the name keeps a longer class name with the same beginning from matching.
    if (line.rfind("class " + cls + " ", 0) == 0) inside = true;
    else if (inside && line == "end class") break;
    else if (inside && (line.rfind("function ", 0) == 0 || line.rfind("subroutine ", 0) == 0))
      methods.push_back(line);
  }
  // A class that is not in the catalogue gives the same empty list as one without methods.
  return methods;
}

// A script calls a method by its number, so moving a catalogue line would redirect calls. Each row
// checks the total number of methods and the text at one index; a null text means that only the
// count is checked.
TEST_F(ExtensionFrame, MethodIndexesFollowTheCatalogueOrder) {
  const std::string catalogue = library.GetDescription();
  struct Row { const char* cls; std::size_t index; const char* startsWith; std::size_t count; };
  const Row rows[] = {
      {"n_cst_proxy", 0, "function long of_uncompressphoto(", 7},
      {"n_cst_proxy", 6, "function long of_DECRYPTSTRING(", 7},
      {"u_cst_paint", 0, nullptr, 0},
      {"n_pbni_subclass", 3, "function long of_postprocessquery(long msg)", 4},
      {"u_cst_capture", 10, "function string GetCurrentImage(ref long bmpIntPtr)", 11},
      {"n_cst_webbrowser", 4, "subroutine ResizeWebBrowseObject()", 5},
      {"u_cst_zaz", 3, "subroutine of_Automatchfp(ulong parenthandle,readonly string as_bm[],", 4},
      {"fontcallback", 0, nullptr, 0},
      {"fontenumerator", 1, "function long enumscreenfonts(powerobject callback)", 2},
      {"n_cst_sendmail", 1, "function long of_sendmail(string servername,int port,", 4},
  };
  for (const Row& row : rows) {
    const auto methods = MethodsOf(catalogue, row.cls);
    EXPECT_EQ(methods.size(), row.count) << row.cls;
    // A list that is too short has already failed the count check, and the bound keeps the lookup
    // inside it.
    if (row.startsWith && row.index < methods.size()) {
      EXPECT_EQ(methods[row.index].rfind(row.startsWith, 0), 0u) << row.cls << " " << row.index;
    }
  }
}

struct FactoryCase {
  const char* name;
  bool visualFactory;
  bool creates;
};

// The refused names differ by case, a trailing space, a missing last letter or being empty, or are
// valid but sent to the wrong factory. A refusal still returns 0, so the only sign of it is that
// the output pointer was not written.
TEST_F(ExtensionFrame, FactoriesMatchNamesByteForByte) {
  const FactoryCase cases[] = {
      {"u_cst_paint", true, true},        {"u_cst_zaz", true, true},
      {"n_cst_proxy", false, true},       {"n_pbni_subclass", false, true},
      {"u_cst_capture", false, true},     {"n_cst_webbrowser", false, true},
      {"fontenumerator", false, true},    {"fontcallback", false, true},
      {"n_cst_sendmail", false, true},
      {"N_CST_PROXY", false, false},      {"n_cst_proxy ", false, false},
      {"u_cst_zaz", false, false},        {"n_cst_proxy", true, false},
      {"", false, false},                 {"u_cst_paint", false, false},
      {"fontcallbac", false, false},
  };
  for (const FactoryCase& c : cases) {
    rt::ObjectHandle script = host.NewObjectOfClass(c.name);
    // A marker that is never dereferenced. It separates "not written" from "set to null", which a
    // null start value could not do.
    auto* untouched = reinterpret_cast<IPBX_UserObject*>(static_cast<std::uintptr_t>(0x1234));
    std::int32_t result;
    IPBX_UserObject* made;
    if (c.visualFactory) {
      // Each factory takes the address of a pointer of its own interface type, so the marker goes
      // in through a typed variable and comes back as the common base for the checks below.
      auto* object = reinterpret_cast<IPBX_VisualObject*>(untouched);
      result = library.CreateVisual(&host, script, c.name, &object);
      made = object;
    } else {
      auto* object = reinterpret_cast<IPBX_NonVisualObject*>(untouched);
      result = library.CreateNonVisual(&host, script, c.name, &object);
      made = object;
    }
    EXPECT_EQ(result, 0) << c.name;
    if (c.creates) {
      // Fatal, because Destroy is called on this pointer next.
      ASSERT_NE(made, untouched) << c.name;
      ASSERT_NE(made, nullptr) << c.name;
      // The object came from the library as a raw pointer, so it is ended through its own Destroy,
      // not with delete.
      made->Destroy();
    } else {
      EXPECT_EQ(made, untouched) << "'" << c.name << "' visual=" << c.visualFactory;
    }
  }
}

TEST_F(ExtensionFrame, VisualClassesNameTheirRegisteredWindowClasses) {
  const struct { const char* cls; const char* window; } rows[] = {
      {"u_cst_paint", "PBVisualExt3"}, {"u_cst_zaz", "MyZazDevClass"}};
  for (const auto& row : rows) {
    auto object = library.Create(host, row.cls);
    // Gives null if the object is not a visual one, and the assertion then stops the test before
    // it is used.
    auto* visual = dynamic_cast<IPBX_VisualObject*>(object.get());
    ASSERT_NE(visual, nullptr);
    EXPECT_STREQ(visual->WindowClassName(), row.window);
    EXPECT_EQ(visual->EventIdOf(nullptr, WM_PAINT, 0, 0), -1);
    WNDCLASSA wc;
    // Looks the class up under the library's module, so the name the object reports must be one a
    // window can really be created from.
    EXPECT_TRUE(GetClassInfoA(library.module(), row.window, &wc)) << row.window;
  }
}

// Most rows use the first index past the last method, such as 7 for n_cst_proxy, whose methods are
// 0 to 6. Index 2 of n_pbni_subclass is different: the catalogue lists four methods there, yet the
// call is answered like an unknown one. The two classes without methods answer 0 for the indexes
// tried.
TEST_F(ExtensionFrame, UnknownMethodIndexesGiveEachClassItsStatus) {
  const struct { const char* cls; std::uint16_t index; PbxStatus status; } rows[] = {
      {"n_cst_proxy", 7, -1},      {"n_cst_proxy", 0xFFFF, -1},
      {"u_cst_zaz", 4, -1},        {"n_pbni_subclass", 2, -8},
      {"n_pbni_subclass", 4, -8},  {"fontenumerator", 2, -15},
      {"u_cst_paint", 0, 0},       {"u_cst_paint", 9, 0},
      {"fontcallback", 0, 0},      {"fontcallback", 3, 0},
      {"u_cst_capture", 11, -1},   {"n_cst_webbrowser", 5, -1},
      {"n_cst_sendmail", 4, -1},
  };
  for (const auto& row : rows) {
    rt::ObjectHandle script = nullptr;
    // Create also fills in the script-side handle, and Call needs it together with the object.
    auto object = library.Create(host, row.cls, &script);
    ASSERT_TRUE(object) << row.cls;
    auto outcome = host.Call(object.get(), script, row.index);
    EXPECT_EQ(outcome.status, row.status) << row.cls << " index " << row.index;
    EXPECT_TRUE(outcome.result().IsNull()) << row.cls << ": no return value is set";
  }
}

// A call that carries fewer arguments than its catalogue line declares never reaches
// past the end of its argument list. Classes that answer it keep their answer; the
// others refuse it with their unknown-index status and set no return value.
TEST_F(ExtensionFrame, ShortCallsGetEachClassItsAnswer) {
  using script_host::Arg;
  // A status of 0 does not mean that the call worked: u_cst_capture index 10 declares one
  // argument, gets none, and answers 0 with the text "FAILED". n_cst_proxy index 6 in the same
  // position answers -1 and returns nothing. The n_cst_sendmail row passes ten nulls, so it is the
  // number of arguments that falls short, not just their content.
  const struct {
    const char* cls;
    std::uint16_t index;
    std::vector<Arg> args;
    PbxStatus status;
    const char* answer;  // the text returned, or null for no return value
  } rows[] = {
      {"n_cst_proxy", 0, {Arg::Bytes({1, 2}), Arg::Ulong(2)}, -1, nullptr},
      {"n_cst_proxy", 6, {}, -1, nullptr},
      {"n_pbni_subclass", 0, {}, -8, nullptr},
      {"fontenumerator", 1, {}, -15, nullptr},
      {"n_cst_sendmail", 1, std::vector<Arg>(10, Arg::Null()), -1, nullptr},
      {"u_cst_zaz", 2, {}, -1, nullptr},
      {"u_cst_zaz", 3, {Arg::Ulong(0), Arg::Strings({"1"})}, -1, nullptr},
      {"u_cst_capture", 9, {Arg::Long(0)}, 0, "FAILED"},
      {"u_cst_capture", 10, {}, 0, "FAILED"},
      {"u_cst_capture", 4, {}, 0, "FAILED"},
      {"n_cst_webbrowser", 0, {}, 0, nullptr},
      {"n_cst_webbrowser", 2, {}, -1, nullptr},
  };
  for (const auto& row : rows) {
    rt::ObjectHandle script = nullptr;
    auto object = library.Create(host, row.cls, &script);
    ASSERT_TRUE(object) << row.cls;
    // The list is passed on as it stands in the row, so the method sees the short count.
    auto outcome = host.Call(object.get(), script, row.index, row.args);
    EXPECT_EQ(outcome.status, row.status) << row.cls << " index " << row.index;
    if (row.answer) {
      EXPECT_EQ(outcome.result().Text(), row.answer) << row.cls << " index " << row.index;
    } else {
      // A null result means that no return value was set, which is different from an empty text.
      EXPECT_TRUE(outcome.result().IsNull()) << row.cls << " index " << row.index;
    }
  }
}

}  // namespace

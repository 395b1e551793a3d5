// Identification: one finger against the stored templates, with the matcher libraries
// present or absent. Each set of matchers runs in the identify lab, a process of its
// own in a folder of its own (the extension loads the matchers once, by name).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "reader_fixture.h"
#ifdef READER_REAL_MATCHER
#include "fingerprint_sets.h"
#endif
#include "win_test_support.h"
#include "zaz_template_text.h"
#include "zaz_worker.h"

namespace fs = std::filesystem;

namespace {

using reader_test::kFailure;
using reader_test::kSuccess;
using Strings = std::vector<std::string>;

// Which libraries lie beside the extension under the matchers' names.
enum class Matchers { Both, VelorOnly, None, RealVelor };

// One copy to make: `file` is the name in the program folder, `as` the name it gets beside the
// extension, which is the name the extension loads.
struct Library {
  const char* file;
  const char* as;
};

// An absent matcher is produced by leaving its file out of the list, so the extension does not
// find it in the lab's folder.
std::vector<Library> LibrariesOf(Matchers m) {
  switch (m) {
    case Matchers::Both:
      return {{"reader_score_velor.dll", "VELOR_DLL.dll"}, {"reader_score_ealg.dll", "eAlgDLL.dll"}};
    case Matchers::VelorOnly: return {{"reader_score_velor.dll", "VELOR_DLL.dll"}};
    case Matchers::None: return {};
    case Matchers::RealVelor: return {{"VELOR_DLL.dll", "VELOR_DLL.dll"}};
  }
  return {};
}

// A stored template text whose score is `velor` with the VELOR_DLL test matcher and
// `ealg` with the eAlgDLL one.
std::string Stored(int velor, int ealg = 0) {
  // "00" and two scores of two hex digits make six characters and the NUL, so eight bytes suffice
  // for scores up to 255. Stored(10, 50) gives "000a32".
  char text[8];
  std::snprintf(text, sizeof text, "00%02x%02x", velor, ealg);
  return text;
}

// The captured template: its first byte chooses the matcher (3: VELOR_DLL).
const std::string kFormat3 = "03";
// Any first byte other than 3 would do; the rows that use it expect the eAlgDLL matcher to score.
const std::string kOtherFormat = "07";

// Built as the lab prints a message: its number, the wParam text and the lParam text, with a space
// between.
std::string Ok(const std::string& identifier) { return "11110 OK " + identifier; }
// Goes through Printable because the lab passes the received lParam text through it too; the two
// sides must agree character for character.
const std::string kNo = "11110 NO " + reader_test::Printable(vornis::zaz::kNoMatchText);

// One row for the lab and what it must observe. Identifiers and templates travel as one text line,
// so they must not contain a comma, a bar or a line break.
struct IdentifyCase {
  const char* what;
  Matchers matchers;
  std::string captured;  // hex
  Strings identifiers;
  Strings templates;
  // Empty messages and signals expect a line of just "#", which means the pass ended without an
  // answer.
  Strings messages;
  Strings signals;
};

// Scores are chosen so that a wrong choice shows. In the CharMatch row, A would win with 90 if
// VELOR_DLL's matcher were asked, but the other one gives it 10 and B 50. Where the lists differ
// in length, the surplus template would score 90, so scoring it would turn NO into OK.
std::vector<IdentifyCase> Table() {
  return {
      {"a score of exactly 50 matches", Matchers::Both, kFormat3, {"A"}, {Stored(50)},
       {Ok("A")}, {kSuccess}},
      {"49 does not", Matchers::Both, kFormat3, {"A"}, {Stored(49)}, {kNo}, {kFailure}},
      {"the first template matches", Matchers::Both, kFormat3, {"A", "B"},
       {Stored(80), Stored(90)}, {Ok("A")}, {kSuccess}},
      {"a match on the second template", Matchers::Both, kFormat3, {"A", "B"},
       {Stored(10), Stored(90)}, {Ok("B")}, {kSuccess}},
      {"upper-case template text", Matchers::Both, kFormat3, {"A", "B"}, {"003C", "00FF"},
       {Ok("A")}, {kSuccess}},
      {"another format is scored by CharMatch", Matchers::Both, kOtherFormat, {"A", "B"},
       {Stored(90, 10), Stored(10, 50)}, {Ok("B")}, {kSuccess}},
      {"a template without its identifier is not scored", Matchers::Both, kFormat3, {"A"},
       {Stored(10), Stored(90)}, {kNo}, {kFailure}},
      {"an identifier without its template is not read", Matchers::Both, kFormat3,
       {"A", "B", "C"}, {Stored(10), Stored(20)}, {kNo}, {kFailure}},
      {"without eAlgDLL another format is not scored", Matchers::VelorOnly, kOtherFormat, {"A"},
       {Stored(0, 90)}, {}, {}},
      {"VELOR_DLL alone scores its format", Matchers::VelorOnly, kFormat3, {"A"}, {Stored(90)},
       {Ok("A")}, {kSuccess}},
      {"no matcher loaded: nothing sent, no signal", Matchers::None, kFormat3, {"A"},
       {Stored(90, 90)}, {}, {}},
  };
}

// Puts the separator between items, not after the last; an empty list gives an empty string, which
// the lab reads back as an empty list.
std::string JoinItems(const Strings& items, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
  return text;
}

// Runs rows in the lab with the given matchers; answers one observed line per row.
Strings RunLab(Matchers matchers, const std::vector<const IdentifyCase*>& rows) {
  test_support::TempDir dir;
  const fs::path bin = test_support::ProgramFolder();
  // The lab program is copied too, since Windows looks for libraries in the folder of the running
  // program; started from the program folder, it could find matchers that the row set wants
  // absent.
  for (const char* file : {"reader_identify_lab.exe", "vornissystemcore.pbx", "ZAZAPIt.dll"})
    fs::copy_file(bin / file, dir / file);
  for (const Library& library : LibrariesOf(matchers)) fs::copy_file(bin / library.file, dir / library.as);
  {
    // The inner block closes the file before the lab starts; otherwise rows could still be in the
    // stream's buffer.
    std::ofstream out(dir / "rows.txt");
    for (const IdentifyCase* row : rows)
      out << row->captured << "|" << JoinItems(row->identifiers, ",") << "|"
          << JoinItems(row->templates, ",") << "\n";
  }
  // The folder is also the lab's current folder, where it opens rows.txt and writes observed.txt
  // by relative name.
  EXPECT_EQ(test_support::RunProcess((dir / "reader_identify_lab.exe").wstring(), dir.path()), 0);
  Strings observed;
  std::ifstream in(dir / "observed.txt");
  for (std::string line; std::getline(in, line);) observed.push_back(line);
  return observed;
}

void CheckRows(Matchers matchers, const std::vector<const IdentifyCase*>& rows) {
  const Strings observed = RunLab(matchers, rows);
  // Fatal, because the loop indexes both lists. A lab that stopped early leaves fewer lines than
  // rows.
  ASSERT_EQ(observed.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(observed[i], JoinItems(rows[i]->messages, ";") + "#" + JoinItems(rows[i]->signals, ";"))
        << rows[i]->what;
}

// Groups the rows so that the lab starts once for each set of matchers, not once for each row.
TEST(Identify, Table) {
  const std::vector<IdentifyCase> table = Table();
  std::map<Matchers, std::vector<const IdentifyCase*>> byMatchers;
  // The pointers stay valid because the table is const and outlives the map.
  for (const IdentifyCase& row : table) byMatchers[row.matchers].push_back(&row);
  for (const auto& [matchers, rows] : byMatchers) CheckRows(matchers, rows);
}

#ifdef READER_REAL_MATCHER
// The real matcher library, with templates that its GenChar makes of real prints.
class RealMatcher {
 public:
  RealMatcher() : library_(LoadLibraryW((test_support::ProgramFolder() / "VELOR_DLL.dll").c_str())) {
    genChar_ = reinterpret_cast<GenCharFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, "GenChar")));
    // The cast goes through void* because compilers warn about a direct cast between unrelated
    // function pointer types.
    match_ = reinterpret_cast<MatchFn>(reinterpret_cast<void*>(GetProcAddress(library_, "Match2Fp")));
  }
  ~RealMatcher() {
    if (library_) FreeLibrary(library_);
  }
  // Must be true before TemplateText is called, which calls through genChar_ without a check of
  // its own.
  bool ready() const { return genChar_ && match_; }

  // Template text of one impression of a finger of the first set; empty on failure.
  std::string TemplateText(int finger, int impression) {
    std::vector<std::uint8_t> image;
    if (!fpsets::ReadPgm(fpsets::ImagePath(fpsets::kSetNames[0], finger, impression), image))
      return {};
    // Zeroed, so bytes that GenChar leaves unwritten have a fixed value in the text.
    unsigned char bytes[512] = {};
    if (genChar_(image.data(), bytes) != 0) return {};
    // The text serves both as a stored template and as the captured one, which the lab decodes as
    // pairs of hex digits.
    return vornis::zaz::EncodeTemplateText(bytes, sizeof bytes);
  }

 private:
  using GenCharFn = std::int32_t(__stdcall*)(unsigned char* image, unsigned char* out);
  using MatchFn = std::int32_t(__stdcall*)(const unsigned char*, const unsigned char*);
  HMODULE library_;
  GenCharFn genChar_ = nullptr;
  MatchFn match_ = nullptr;
};

TEST(Identify, WithTheRealMatcher) {
  RealMatcher matcher;
  ASSERT_TRUE(matcher.ready());
  const std::string captured = matcher.TemplateText(0, 0);
  // A second impression of the same finger, so the match is not between two copies of one
  // template.
  const std::string sameFinger = matcher.TemplateText(0, 1);
  const std::string otherFinger = matcher.TemplateText(1, 0);
  ASSERT_FALSE(captured.empty() || sameFinger.empty() || otherFinger.empty())
      << "no template: an image under " << fpsets::Root() << " cannot be read, or the matcher made none";

  // The other finger comes first, so the pass must reject it and go on to find "same" in second
  // place.
  const IdentifyCase found{"the same finger is found", Matchers::RealVelor, captured,
                           {"other", "same"}, {otherFinger, sameFinger}, {Ok("same")},
                           {kSuccess}};
  const IdentifyCase notFound{"another finger is not", Matchers::RealVelor, captured,
                              {"other"}, {otherFinger}, {kNo}, {kFailure}};
  // Both rows run in one lab process, which loads its own copy of the matcher from its folder.
  CheckRows(Matchers::RealVelor, {&found, &notFound});
}
#endif

}  // namespace

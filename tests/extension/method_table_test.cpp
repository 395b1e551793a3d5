// Each class's dispatch table against its block of the class catalogue: the catalogue
// text is kept as the run-time reads it, so every method index, name and argument
// count that a class dispatches on must be the one its catalogue line declares.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "capture.h"
#include "catalogue.h"
#include "font_enum.h"
#include "proxy.h"
#include "script_call.h"
#include "send_mail.h"
#include "subclass.h"
#include "webbrowser.h"
#include "zaz_device.h"

namespace {

using vornis::script::Signature;

// "function long of_x(blob a,ulong b)" gives {"of_x", 2}; "()" has no arguments.
Signature SignatureOfLine(const std::string& line) {
  const std::size_t open = line.find('(');
  const std::size_t nameStart = line.rfind(' ', open) + 1;
  const std::string arguments = line.substr(open + 1, line.rfind(')') - open - 1);
  int count = arguments.empty() ? 0 : 1;
  for (char c : arguments) count += c == ',';
  return {line.substr(nameStart, open - nameStart), count};
}

// The functions and subroutines of a class block, in method index order.
std::vector<Signature> CatalogueMethodsOf(const std::string& cls) {
  std::istringstream lines(std::string(vornis::ClassCatalogue(), vornis::ClassCatalogueLength()));
  std::vector<Signature> methods;
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.rfind("class " + cls + " from ", 0) == 0) inside = true;
    else if (inside && line == "end class") return methods;
    else if (inside && (line.rfind("function ", 0) == 0 || line.rfind("subroutine ", 0) == 0))
      methods.push_back(SignatureOfLine(line));
  }
  ADD_FAILURE() << "no complete block for class " << cls;
  return methods;
}

TEST(MethodTables, ParseCatalogueLinesAsTheRunTimeCountsThem) {
  EXPECT_EQ(SignatureOfLine("function string Start()"), (Signature{"Start", 0}));
  EXPECT_EQ(SignatureOfLine("function long of_wndproc(long hwnd, long msg, ulong wparam, ulong lparam)"),
            (Signature{"of_wndproc", 4}));
  EXPECT_EQ(SignatureOfLine("subroutine of_Automatchfp(ulong parenthandle,readonly string as_bm[],"
                            "readonly string as_data[])"),
            (Signature{"of_Automatchfp", 3}));
}

TEST(MethodTables, EveryClassDispatchesItsCatalogueBlock) {
  const struct {
    const char* cls;
    std::vector<Signature> table;
  } rows[] = {
      {"n_cst_proxy", CVisualExt::MethodTable()},
      {"u_cst_paint", {}},  // only an event, which the script implements
      {"n_pbni_subclass", PBNISubclass::MethodTable()},
      {"u_cst_capture", capture::MethodTable()},
      {"n_cst_webbrowser", MyWebbrowser::MethodTable()},
      {"u_cst_zaz", MyZazDev::MethodTable()},
      {"fontcallback", {}},  // only an event, which the script implements
      {"fontenumerator", CFontEnumerator::MethodTable()},
      {"n_cst_sendmail", CSendMail::MethodTable()},
  };
  for (const auto& row : rows) {
    const std::vector<Signature> catalogue = CatalogueMethodsOf(row.cls);
    ASSERT_EQ(row.table.size(), catalogue.size()) << row.cls;
    for (std::size_t index = 0; index < catalogue.size(); ++index) {
      EXPECT_EQ(row.table[index].name, catalogue[index].name) << row.cls << " index " << index;
      EXPECT_EQ(row.table[index].argumentCount, catalogue[index].argumentCount)
          << row.cls << " " << catalogue[index].name;
    }
  }
}

}  // namespace

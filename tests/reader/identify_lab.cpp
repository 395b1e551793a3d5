// Runs identification rows in a folder of its own, where the test has put the extension,
// the stand-in reader and whichever matcher libraries a row set needs, since the
// extension loads its matchers once, by name, when it is attached.
//
// Reads rows.txt from the current folder, one row a line:
//   <captured template as hex>|<identifiers, comma-separated>|<template texts, comma-separated>
// and writes observed.txt, one line a row:
//   <messages, ";"-separated>#<reader signals, ";"-separated>
// each message as "<message> <wParam text> <lParam text>" (Printable), each signal as
// its five values. Exit code 0 when every row could be run.
#include <windows.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "reader_sdk/standin_control.h"
#include "script_host.h"

namespace {

using Items = std::vector<std::optional<std::string>>;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

Items ItemsOf(const std::string& field) {
  Items items;
  if (field.empty()) return items;
  for (const std::string& item : Split(field, ',')) items.emplace_back(item);
  return items;
}

std::vector<unsigned char> BytesOfHex(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
  return text;
}

std::string RunRow(script_host::Host& host, script_host::ExtensionLibrary& library,
                   reader_test::MessageSink& sink, const std::string& row) {
  const std::vector<std::string> fields = Split(row, '|');
  if (fields.size() != 3) return "bad row";
  ReaderStandin_Reset();
  sink.received.clear();
  rt::ObjectHandle script = nullptr;
  script_host::ObjectPtr control = library.Create(host, "u_cst_zaz", &script);
  if (!control) return "no control";
  if (host.Call(control.get(), script, 0).result().Int() != 0) return "reader not opened";

  const std::vector<unsigned char> captured = BytesOfHex(fields[0]);
  ReaderStandin_PlaceFinger(1, captured.data(), static_cast<int>(captured.size()), 512);
  host.Call(control.get(), script, 3,
            {script_host::Arg::Ulong(sink.windowAsUlong()),
             script_host::Arg::Strings(ItemsOf(fields[1])),
             script_host::Arg::Strings(ItemsOf(fields[2]))});
  if (!reader_test::PumpUntil([] { return ReaderStandin_NoFingerPolls() >= 1; }, 10000))
    return "pass did not end";
  control.reset();
  host.Call(library.Create(host, "u_cst_zaz", &script).get(), script, 1);  // close the reader

  std::vector<std::string> messages;
  for (const reader_test::Received& r : sink.received)
    messages.push_back(std::to_string(r.message) + " " + r.wText + " " +
                       reader_test::Printable(r.lText));
  return Join(messages, ";") + "#" + Join(reader_test::ReaderSignals(), ";");
}

}  // namespace

int main() {
  std::ifstream rows("rows.txt");
  std::ofstream observed("observed.txt");
  script_host::Host host;
  script_host::ExtensionLibrary library;
  if (!rows || !observed || !library.loaded()) return 2;
  reader_test::MessageSink sink;
  for (std::string row; std::getline(rows, row);)
    observed << RunRow(host, library, sink, row) << "\n";
  return 0;
}

// Reads every entry of an archive in memory through the portable core, as the reader
// does, and tells what each entry gave.
#pragma once

#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_data.h"

namespace zip_test {

// The result is that of the last step reached: reading the record, opening the data or reading it.
struct EntryOutcome {
  vornis::zip::ZipResult result = 0;
  std::string data;
  vornis::zip::EntryRecord record;
};

struct ArchiveOutcome {
  vornis::zip::ZipResult open = 0;
  std::vector<EntryOutcome> entries;
};

// If the archive does not open, `open` tells why and `entries` stays empty. A small `step` makes
// the data arrive in many pieces.
inline ArchiveOutcome ReadThroughCore(const std::string& bytes, const char* password,
                                      std::size_t step = 4096) {
  using namespace vornis::zip;
  ArchiveOutcome outcome;
  auto stream = std::make_unique<SourceStream>(
      std::make_unique<MemorySource>(bytes.data(), bytes.size()), 0, true);
  auto archive = ZipArchive::Open(std::move(stream), &outcome.open);
  if (!archive) return outcome;
  EntryData data;
  std::vector<unsigned char> buffer(step);
  // The cap keeps a forged entry count from running the loop for long.
  for (std::uint64_t i = 0; i < archive->Count() && i < 64; ++i) {
    EntryOutcome& e = outcome.entries.emplace_back();
    e.result = archive->ReadRecord(static_cast<int>(i), &e.record);
    // The failed entry stays in the list, and the next one is still tried.
    if (e.result != kZrSuccess) continue;
    e.result = data.Open(*archive, e.record, password);
    while (e.result == kZrSuccess) {
      std::size_t got = 0;
      bool atEnd = false;
      e.result = data.Read(buffer.data(), buffer.size(), &got, &atEnd);
      // Appended before the result is looked at, so bytes delivered along with an error are kept.
      e.data.append(reinterpret_cast<const char*>(buffer.data()), got);
      if (atEnd) break;
    }
    data.Close();
  }
  return outcome;
}

}  // namespace zip_test

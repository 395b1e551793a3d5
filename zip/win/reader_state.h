// The object behind a reader handle and the stages that its public functions and the
// extraction to files share.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_data.h"
#include "zip_reader.h"

namespace vornis::zip {

struct ArchiveReader {
  std::unique_ptr<ZipArchive> archive;
  int memoryEntry = -1;  // entry left open by a memory extraction
  ZipEntryInfo cached{};
  EntryRecord cachedRecord;
  int cachedIndex = -1;
  std::string password;
  bool hasPassword = false;
  std::unique_ptr<EntryData> data;       // made at the first extraction
  std::vector<unsigned char> buffer;     // extraction buffer, likewise
  std::wstring baseFolder;               // ends in a separator

  const char* Password() const { return hasPassword ? password.c_str() : nullptr; }
};

// Reads the record of entry `index` (>= 0) through the cache and leaves the archive
// standing at it.
ZipResult ReadEntryRecord(ArchiveReader& reader, int index, ZipEntryInfo* out);
// Ends an open memory extraction.
void CloseMemoryEntry(ArchiveReader& reader);
// Opens the current entry's data for extraction.
ZipResult OpenEntryData(ArchiveReader& reader);

}  // namespace vornis::zip

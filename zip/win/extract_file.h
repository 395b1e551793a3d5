// Extraction of the reader's current entry to a handle and to a file.
#pragma once

#include <windows.h>

#include "win/reader_state.h"

namespace vornis::zip {

// Writes the current entry's data through `file`. Results as ExtractEntryToHandle.
ZipResult WriteEntryData(ArchiveReader& reader, HANDLE file);
// Extracts the current entry, described by `info`, to the file or folder `name`.
// Results as ExtractEntryToFile.
ZipResult ExtractToFile(ArchiveReader& reader, const ZipEntryInfo& info, const wchar_t* name);

}  // namespace vornis::zip

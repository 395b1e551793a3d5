// From an entry's headers to the ZipEntryInfo that the reader hands out.
#pragma once

#include "core/entry_record.h"
#include "zip_reader.h"

namespace vornis::zip {

// The record's fields from what the headers say. kZrCorrupt: the name does not fit in
// ZipEntryInfo::name, or a size does not fit in 32 bits.
ZipResult BuildEntryInfo(const EntryRecord& record, int index, ZipEntryInfo* out);

}  // namespace vornis::zip

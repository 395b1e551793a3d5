// The reader's stages that the public functions and the extraction to files share: the
// record of an entry through the cache, and the opening and closing of its data.
#include "win/reader_state.h"

#include "win/entry_info.h"

namespace vornis::zip {

void CloseMemoryEntry(ArchiveReader& reader) {
  if (reader.memoryEntry >= 0 && reader.data) reader.data->Close();
  reader.memoryEntry = -1;
}

ZipResult ReadEntryRecord(ArchiveReader& reader, int index, ZipEntryInfo* out) {
  if (index == reader.cachedIndex) {
    *out = reader.cached;
    return reader.archive->Select(index) ? kZrSuccess : kZrCorrupt;
  }
  EntryRecord record;
  ZipResult result = reader.archive->ReadRecord(index, &record);
  if (result == kZrSuccess) result = BuildEntryInfo(record, index, out);
  if (result != kZrSuccess) return result;
  reader.cached = *out;
  reader.cachedRecord = std::move(record);
  reader.cachedIndex = index;
  return kZrSuccess;
}

ZipResult OpenEntryData(ArchiveReader& reader) {
  if (!reader.data) {
    reader.data = std::make_unique<EntryData>();
    reader.buffer.resize(EntryData::kStep);
  }
  return reader.data->Open(*reader.archive, reader.cachedRecord, reader.Password());
}

}  // namespace vornis::zip

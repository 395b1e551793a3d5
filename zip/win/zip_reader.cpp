// The reader's public functions: handle checks, the most recent result, and the
// stages of reading and extracting.
#include "zip_reader.h"

#include "core/entry_names.h"
#include "core/recent_result.h"
#include "win/extract_file.h"
#include "win/reader_state.h"
#include "win/win_sources.h"

namespace vornis::zip {

namespace {

// Opens an archive over a file handle, a named file or a memory block, then lists, finds and
// extracts its entries. The three open functions meet in OpenOver, which ties a new ArchiveReader
// to a handle record; later operations turn the handle back with ResolveReader before they touch
// the archive. An entry's record is read before its data is opened or written. At most one entry
// stays open between calls, for extraction to memory in pieces, and memoryEntry tells whether a
// call continues it. Results go through Record into one g_recent shared by all readers.
RecentResult g_recent;

ZipResult Record(ZipResult result) { return g_recent.Record(result); }

// The kind must be tested before the cast, which checks nothing itself: a writer's handle holds an
// ArchiveWriter in the same field. Success is 0, so callers can treat any non-zero value as a
// failure; *reader is set only on success.
ZipResult ResolveReader(ArchiveHandle handle, ArchiveReader** reader) {
  if (!handle) return kZrArgs;
  if (handle->kind != ArchiveKind::kReader) return kZrZipMode;
  *reader = static_cast<ArchiveReader*>(handle->object);
  return kZrSuccess;
}

// With 3 entries, 2 passes and 3 does not; an empty archive has no valid index. Index -1 fails
// here too, so GetArchiveEntry lets its count query through separately.
bool InRange(const ArchiveReader& reader, int index) {
  return index >= 0 && static_cast<std::uint64_t>(index) < reader.archive->Count();
}

// Either slash counts as a separator, so "C:/data/" stays as it is. The empty test comes first
// because back() on an empty string is undefined.
std::wstring WithSeparator(std::wstring folder) {
  if (folder.empty() || (folder.back() != L'\\' && folder.back() != L'/')) folder += L'\\';
  return folder;
}

ArchiveHandle OpenOver(std::unique_ptr<ByteSource> source, std::uint64_t begin,
                       bool readAhead, const char* password) {
  auto reader = std::make_unique<ArchiveReader>();
  // Only a null pointer means no password; an empty string still sets hasPassword.
  if (password) {
    reader->password = password;
    reader->hasPassword = true;
  }
  wchar_t current[kZipMaxPath] = {};
  const DWORD length = GetCurrentDirectoryW(kZipMaxPath, current);
  // The call returns 0 on failure and the needed size when the buffer is too small; both are
  // skipped and opening goes on. A path of 258 characters still passes, leaving room for the
  // separator and the terminator within 260.
  if (length > 0 && length < kZipMaxPath - 1) reader->baseFolder = WithSeparator(current);

  ZipResult result = kZrNoFile;
  reader->archive = ZipArchive::Open(
      std::make_unique<SourceStream>(std::move(source), begin, readAhead), &result);
  // Recorded before the null test, so a failed open leaves its reason for FormatReaderResult.
  Record(result);
  if (!reader->archive) return nullptr;
  // Ownership passes to the raw handle record here; CloseArchiveReader must free both objects.
  return new ArchiveHandleRecord{ArchiveKind::kReader, reader.release()};
}

}  // namespace

ArchiveHandle OpenArchiveFromHandle(HANDLE file, const char* password) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position{};
  // Moving by zero from the current position changes nothing; it shows whether the handle can seek
  // and gives the offset where the archive search starts.
  if (file == nullptr || file == INVALID_HANDLE_VALUE ||
      !SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
    Record(kZrSeek);
    return nullptr;
  }
  return OpenOver(std::make_unique<HandleSource>(file),
                  static_cast<std::uint64_t>(position.QuadPart), true, password);
}

ArchiveHandle OpenArchiveFromFile(const wchar_t* fileName, const char* password) {
  UniqueHandle file(fileName ? CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                             : nullptr);
  if (!file) {
    Record(kZrNoFile);
    return nullptr;
  }
  return OpenOver(std::make_unique<HandleSource>(std::move(file)), 0, true, password);
}

ArchiveHandle OpenArchiveFromMemory(const void* address, std::uint32_t length,
                                    const char* password) {
  return OpenOver(std::make_unique<MemorySource>(address, length), 0, false, password);
}

ZipResult GetArchiveEntry(ArchiveHandle handle, int index, ZipEntryInfo* out) {
  if (!out) return Record(kZrArgs);
  // Cleared before the handle is checked, so these three fields hold defined values on every
  // failure below.
  out->index = 0;
  out->name[0] = L'\0';
  out->size = 0;
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  if (index < -1 || (index >= 0 && !InRange(*reader, index))) return Record(kZrArgs);
  // Even a count query ends a pending extraction to memory, which then starts over at its next
  // call.
  CloseMemoryEntry(*reader);
  if (index == -1) {
    *out = ZipEntryInfo{};
    out->index = static_cast<std::int32_t>(reader->archive->Count());
    return Record(kZrSuccess);
  }
  return Record(ReadEntryRecord(*reader, index, out));
}

ZipResult FindArchiveEntry(ArchiveHandle handle, const wchar_t* name, bool ignoreCase,
                           int* index, ZipEntryInfo* out) {
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  if (!name) return Record(kZrArgs);
  // wchar_t has 16 bits on Windows, so the text can be read as UTF-16 and converted to the UTF-8
  // that names are compared in.
  const std::u16string wide(reinterpret_cast<const char16_t*>(name));
  int found = -1;
  if (reader->archive->Locate(Utf16ToUtf8(wide), ignoreCase, &found) != kZrSuccess) {
    if (index) *index = -1;
    if (out) {
      *out = ZipEntryInfo{};
      out->index = -1;
    }
    return Record(kZrNotFound);
  }
  CloseMemoryEntry(*reader);
  if (index) *index = found;
  // A caller who wants only the index gets it without the entry's headers being read, so broken
  // headers go unreported here.
  if (!out) return Record(kZrSuccess);
  return Record(ReadEntryRecord(*reader, found, out));
}

ZipResult ExtractEntryToHandle(ArchiveHandle handle, int index, HANDLE file) {
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  if (!InRange(*reader, index)) return Record(kZrArgs);
  CloseMemoryEntry(*reader);
  ZipEntryInfo info;
  if (ZipResult r = ReadEntryRecord(*reader, index, &info)) return Record(r);
  // Tested ahead of the file handle, so a folder entry succeeds even with an invalid one.
  if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) return Record(kZrSuccess);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return Record(kZrNoFile);
  if (ZipResult r = WriteEntryData(*reader, file)) return Record(r);
  // Set last, because writing data changes the file's last-write time.
  SetFileTime(file, &info.creationTime, &info.accessTime, &info.writeTime);
  return Record(kZrSuccess);
}

ZipResult ExtractEntryToFile(ArchiveHandle handle, int index, const wchar_t* fileName) {
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  if (!InRange(*reader, index) || !fileName) return Record(kZrArgs);
  // The arguments are checked first, so a rejected call leaves a pending extraction to memory
  // undisturbed.
  CloseMemoryEntry(*reader);
  ZipEntryInfo info;
  if (ZipResult r = ReadEntryRecord(*reader, index, &info)) return Record(r);
  return Record(ExtractToFile(*reader, info, fileName));
}

ZipResult ExtractEntryToMemory(ArchiveHandle handle, int index, void* buffer,
                               std::uint32_t length) {
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  if (!InRange(*reader, index) || !buffer || length == 0) return Record(kZrArgs);
  // The same index continues where the last call stopped; another index drops the open entry. With
  // 10,000 bytes and a 4,096-byte buffer, two calls give kZrMore and the third delivers the last
  // 1,808 bytes with kZrSuccess.
  if (reader->memoryEntry != index) {
    CloseMemoryEntry(*reader);
    ZipEntryInfo info;
    if (ZipResult r = ReadEntryRecord(*reader, index, &info)) return Record(r);
    // A folder gives no data, whatever sizes its headers state.
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY) return Record(kZrSuccess);
    if (ZipResult r = OpenEntryData(*reader)) return Record(r);
    // Set only after the data has opened, so a failed open is not mistaken for an entry in
    // progress.
    reader->memoryEntry = index;
  }
  std::size_t got = 0;
  bool atEnd = false;
  const ZipResult result =
      reader->data->Read(static_cast<unsigned char*>(buffer), length, &got, &atEnd);
  // After its last bytes the entry stays current, so one further call does not silently restart
  // it; that call delivers nothing and closes it.
  if (result != kZrSuccess || got == 0) CloseMemoryEntry(*reader);
  if (result != kZrSuccess) return Record(result);
  return Record(atEnd ? kZrSuccess : kZrMore);
}

ZipResult SetExtractBaseFolder(ArchiveHandle handle, const wchar_t* folder) {
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  if (!folder || !*folder) return Record(kZrArgs);
  std::wstring base = WithSeparator(folder);
  // The size includes the separator, and 1 is added for the terminator: 258 characters plus an
  // added separator make 259 + 1 = 260, which still fits.
  if (base.size() + 1 > static_cast<std::size_t>(kZipMaxPath)) return Record(kZrArgs);
  reader->baseFolder = std::move(base);
  return Record(kZrSuccess);
}

ZipResult CloseArchiveReader(ArchiveHandle handle) {
  ArchiveReader* reader = nullptr;
  if (ZipResult r = ResolveReader(handle, &reader)) return Record(r);
  CloseMemoryEntry(*reader);
  delete reader;
  // The handle is dead from here on; even IsArchiveReader would read freed memory.
  delete handle;
  return Record(kZrSuccess);
}

bool IsArchiveReader(ArchiveHandle handle) {
  return handle != nullptr && handle->kind == ArchiveKind::kReader;
}

std::uint32_t FormatReaderResult(ZipResult code, wchar_t* buffer, std::uint32_t size) {
  // The text is looked up without recording anything, so asking for it leaves the most recent
  // result unchanged.
  return CopyResultText(ZipResultMessage(g_recent.Resolve(code)), buffer, size);
}

}  // namespace vornis::zip

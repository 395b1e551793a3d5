// Zip reader: opens a zip archive (single disk) over a file handle, a named file or a
// memory block, lists its entries in central-directory order, finds an entry by name
// and extracts an entry into a file, a caller's file handle or a caller's buffer.
//
// Every function returns (or, for the open functions, records) a ZipResult and stores
// it as the process-wide most recent reader result; FormatReaderResult(kZrMostRecent)
// gives its text. Meant for one thread.
//
// Common results: kZrArgs for a null handle or an index out of range, kZrZipMode for a
// writer's handle.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive_handle.h"
#include "zip_result.h"

namespace vornis::zip {

inline constexpr int kZipMaxPath = 260;  // units, terminator included

// One entry of an archive.
struct ZipEntryInfo {
  std::int32_t index;       // position in the central directory; for index -1: the count
  wchar_t name[kZipMaxPath];  // sanitised, relative, '/' or '\\' as stored
  std::uint32_t attributes;   // FILE_ATTRIBUTE_READONLY/HIDDEN/SYSTEM/DIRECTORY/ARCHIVE;
                              // DIRECTORY also for every name ending in '/' or '\\'
  FILETIME accessTime;        // UTC
  FILETIME creationTime;      // UTC
  FILETIME writeTime;         // UTC
  std::uint32_t compressedSize;  // stored bytes (encryption header included)
  std::uint32_t size;            // extracted bytes
};

// Open functions. The password is 8-bit text or null. On failure null is returned and
// the reason is only in the most recent result: kZrSeek (handle not seekable),
// kZrNoFile (file cannot be opened, or the source holds no zip archive).
// - From a handle: the archive is looked for from the handle's current position to the
//   end of the file; the handle stays the caller's (not duplicated, not closed).
// - From a file: opened for reading with read sharing, closed at CloseArchiveReader.
// - From memory: the block must stay alive until CloseArchiveReader.
ArchiveHandle OpenArchiveFromHandle(HANDLE file, const char* password);
ArchiveHandle OpenArchiveFromFile(const wchar_t* fileName, const char* password);
ArchiveHandle OpenArchiveFromMemory(const void* address, std::uint32_t length,
                                    const char* password);

// Reads the record of entry `index` into *out (index -1: out->index = number of
// entries, everything else empty). out->index, name and size are cleared first.
// kZrCorrupt: the entry's headers are broken or disagree, its method is neither stored
// nor deflated, or its name is too long for `name`. kZrRead: its local extra field
// cannot be read.
ZipResult GetArchiveEntry(ArchiveHandle handle, int index, ZipEntryInfo* out);

// Finds the first entry whose stored name equals `name` (compared as UTF-8; with
// ignoreCase, a-z equal A-Z). Either out argument may be null. kZrNotFound: *index = -1
// and out is cleared with index -1; the reader's current entry is kept.
ZipResult FindArchiveEntry(ArchiveHandle handle, const wchar_t* name, bool ignoreCase,
                           int* index, ZipEntryInfo* out);

// Extracts entry `index` through a caller's handle (written from its current position,
// not closed). Folder entries (FILE_ATTRIBUTE_DIRECTORY) write nothing. kZrNoFile:
// INVALID_HANDLE_VALUE. kZrWrite: a write failed. kZrPassword: wrong or missing
// password. kZrCorrupt: the data ended early or its size or CRC-32 differs from the
// entry's. kZrFlate: the data cannot be read or inflated.
ZipResult ExtractEntryToHandle(ArchiveHandle handle, int index, HANDLE file);

// Extracts entry `index` to a file; for a folder entry only the folders of the name are
// created. A relative name is resolved against the base folder (SetExtractBaseFolder)
// and must stay inside it; an absolute one is the caller's and is used as it stands.
// Missing folders are created. A new file is deleted again when the entry fails; an
// existing one is replaced only by a complete copy whose size and CRC-32 matched,
// written under a temporary name beside it. The file gets the entry's attributes and
// times. kZrNoFile: the path is 260 characters or longer, a relative name leaves the
// base folder, a name holds a ':' other than a drive's, or the file cannot be made or
// replaced (a read-only or busy target). Other results as for ExtractEntryToHandle.
ZipResult ExtractEntryToFile(ArchiveHandle handle, int index, const wchar_t* fileName);

// Fills `buffer` with at most `length` bytes of the next data of entry `index`; the
// entry stays open between calls. kZrMore: the buffer is full and data remains.
// kZrSuccess: the end of the entry was reached in this call and its size and CRC-32
// matched (the caller counts the bytes by the entry's size); a folder entry gives it at
// once and nothing else. kZrArgs: null buffer or zero length. Other failures as for
// ExtractEntryToHandle. A call after the end gives kZrFlate; a call that fails or
// delivers nothing closes the entry, so the next call starts from its beginning.
ZipResult ExtractEntryToMemory(ArchiveHandle handle, int index, void* buffer,
                               std::uint32_t length);

// Sets the folder that relative names are resolved against (a '\\' is appended when
// missing). Initially the process's current folder. kZrArgs: null folder, or longer
// than 258 characters.
ZipResult SetExtractBaseFolder(ArchiveHandle handle, const wchar_t* folder);

// Closes the archive (and the file it was opened from) and frees the handle.
ZipResult CloseArchiveReader(ArchiveHandle handle);

// True when the handle is not null and is a reader's.
bool IsArchiveReader(ArchiveHandle handle);

// Copies the message of `code` (kZrMostRecent: of the most recent reader result) into
// buffer, cut to size - 1 characters and always terminated; returns the full length of
// the message. A null buffer or a size of 0 only returns the length.
std::uint32_t FormatReaderResult(ZipResult code, wchar_t* buffer, std::uint32_t size);

}  // namespace vornis::zip

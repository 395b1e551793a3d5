// Zip archive writer: creates an archive (single disk, no zip64) in a file, in a
// caller's file handle or in memory, adds entries from files, handles, memory blocks
// and folder names, and ends it with the central directory. Entries are deflated by
// the writer's own compressor, or stored when their names end in an extension of
// already-compressed data (.Z .zip .zoo .arc .lzh .arj .gz .tgz) and for folders; with a
// password they are enciphered with the traditional PKWARE encryption.
//
// Every function returns (the create functions: records) a ZipResult and stores it as
// the process-wide most recent writer result; FormatWriterResult(kZrMostRecent) gives
// its text. Meant for one thread.
//
// Common results: kZrArgs for a null handle, kZrZipMode for a reader's handle.
// Additions: kZrPreviousError once an output operation has failed (the error sticks),
// kZrEnded once the archive is ended, kZrArgs for an empty or null name, a stored name
// longer than 259 bytes, or more than 65535 entries.
#pragma once

#include <windows.h>

#include <cstdint>

#include "archive_handle.h"
#include "zip_result.h"

namespace vornis::zip {

// Create functions; null on failure (the reason is only in the most recent result). A
// null or empty password means none.
// - On a handle: the archive starts at the handle's current position; the handle stays
//   the caller's. Local headers are rewritten in place when the handle is a disk file;
//   otherwise (a pipe, say) every entry gets a data descriptor.
// - A file: created (replacing one that exists), closed at CloseArchiveWriter.
//   kZrNoFile: it cannot be created.
// - In memory: in the caller's buffer of `capacity` bytes, or, when buffer is null, in
//   a block the writer makes (kZrNoMemory when it cannot). One byte of the capacity
//   always stays unused; output beyond it fails with kZrMemorySize. kZrMemorySize: a
//   capacity of 0.
ArchiveHandle CreateArchiveOnHandle(HANDLE file, const char* password);
ArchiveHandle CreateArchiveFile(const wchar_t* fileName, const char* password);
ArchiveHandle CreateArchiveInMemory(void* buffer, std::uint32_t capacity, const char* password);

// Additions. `name` is the entry's name in the archive ('\\' is stored as '/').
// kZrWrite: the output or the input failed; kZrSeek: a local header could not be
// revisited; kZrNoChange: a stored entry whose size was not known ahead went to an
// output that cannot be re-positioned and turned out non-empty.
// - From a file: kZrNoFile when it cannot be opened (or its facts read). Attributes,
//   times and size come from the file.
// - From a handle: kZrArgs for a null or invalid handle. A disk file is read from its
//   start with its own attributes, times and size (`length` is ignored); anything else
//   is read from where it stands to its end, with `length` as the announced size
//   (-1: unknown).
// - From memory: kZrArgs for a null address or a length of 0.
// - A folder entry: the name gets a trailing '/'.
ZipResult AddEntryFromFile(ArchiveHandle handle, const wchar_t* name, const wchar_t* fileName);
ZipResult AddEntryFromHandle(ArchiveHandle handle, const wchar_t* name, HANDLE file,
                             std::int64_t length = -1);
ZipResult AddEntryFromMemory(ArchiveHandle handle, const wchar_t* name, const void* address,
                             std::uint32_t length);
ZipResult AddFolderEntry(ArchiveHandle handle, const wchar_t* name);

// Ends the archive when it is not ended, then gives the memory archive's address and
// length (valid until CloseArchiveWriter). kZrNotMemoryZip: the archive is not in
// memory. With a null handle the outputs are cleared.
ZipResult GetArchiveMemory(ArchiveHandle handle, void** address, std::uint32_t* length);

// Ends the archive when it is not ended (kZrWrite when that fails), releases the output
// and frees the handle.
ZipResult CloseArchiveWriter(ArchiveHandle handle);

// True when the handle is not null and is a writer's.
bool IsArchiveWriter(ArchiveHandle handle);

// As FormatReaderResult, with 8-bit text; 0x1000 has no text here (the writer never
// asks for a password).
std::uint32_t FormatWriterResult(ZipResult code, char* buffer, std::uint32_t size);

}  // namespace vornis::zip

// Result codes of the zip component and their English messages. The reader and the
// archive writer report the same numbers with the same wording; this table is the
// one place where the texts live.
#pragma once

#include <cstdint>

namespace vornis::zip {

using ZipResult = std::uint32_t;

// File and data errors.
inline constexpr ZipResult kZrSuccess = 0;
inline constexpr ZipResult kZrDuplicateHandle = 0x100;
inline constexpr ZipResult kZrNoFile = 0x200;
inline constexpr ZipResult kZrNoMemory = 0x300;
inline constexpr ZipResult kZrWrite = 0x400;
inline constexpr ZipResult kZrNotFound = 0x500;
inline constexpr ZipResult kZrMore = 0x600;
inline constexpr ZipResult kZrCorrupt = 0x700;
inline constexpr ZipResult kZrRead = 0x800;
inline constexpr ZipResult kZrPassword = 0x1000;
// Errors of the caller (0x60000 is an internal one).
inline constexpr ZipResult kZrArgs = 0x10000;
inline constexpr ZipResult kZrNotMemoryZip = 0x20000;
inline constexpr ZipResult kZrMemorySize = 0x30000;
inline constexpr ZipResult kZrPreviousError = 0x40000;
inline constexpr ZipResult kZrEnded = 0x50000;
inline constexpr ZipResult kZrMissize = 0x60000;
inline constexpr ZipResult kZrPartialUnzip = 0x70000;
inline constexpr ZipResult kZrZipMode = 0x80000;
// Internal errors.
inline constexpr ZipResult kZrNotInitialised = 0x1000000;
inline constexpr ZipResult kZrSeek = 0x2000000;
inline constexpr ZipResult kZrNoChange = 0x4000000;
inline constexpr ZipResult kZrFlate = 0x5000000;

// Not a result: given to a message function it stands for the family's most recent
// result.
inline constexpr ZipResult kZrMostRecent = 1;

struct ZipResultText {
  ZipResult code;
  const char* text;
};

inline constexpr ZipResultText kZipResultTexts[] = {
    {kZrSuccess, "Success"},
    {kZrDuplicateHandle, "Culdn't duplicate handle"},
    {kZrNoFile, "Couldn't create/open file"},
    {kZrNoMemory, "Failed to allocate memory"},
    {kZrWrite, "Error writing to file"},
    {kZrNotFound, "File not found in the zipfile"},
    {kZrMore, "Still more data to unzip"},
    {kZrCorrupt, "Zipfile is corrupt or not a zipfile"},
    {kZrRead, "Error reading file"},
    {kZrPassword, "Correct password required"},
    {kZrArgs, "Caller: faulty arguments"},
    {kZrNotMemoryZip, "Caller: can only get memory of a memory zipfile"},
    {kZrMemorySize, "Caller: not enough space allocated for memory zipfile"},
    {kZrPreviousError, "Caller: there was a previous error"},
    {kZrEnded, "Caller: additions to the zip have already been ended"},
    {kZrMissize, "Zip-bug: the anticipated size turned out wrong"},
    {kZrPartialUnzip, "Caller: the file had already been partially unzipped"},
    {kZrZipMode, "Caller: mixing creation and opening of zip"},
    {kZrNotInitialised, "Zip-bug: internal initialisation not completed"},
    {kZrSeek, "Zip-bug: trying to seek the unseekable"},
    {kZrNoChange, "Zip-bug: tried to change mind, but not allowed"},
    {kZrFlate, "Zip-bug: an internal error during flation"},
};

inline constexpr char kUnknownZipResultText[] = "unknown zip result code";

// The message of a code (8-bit, ASCII); "unknown zip result code" for any number that
// is not in the table, kZrMostRecent included (each family resolves that itself).
constexpr const char* ZipResultMessage(ZipResult code) {
  for (const ZipResultText& row : kZipResultTexts) {
    if (row.code == code) return row.text;
  }
  return kUnknownZipResultText;
}

}  // namespace vornis::zip

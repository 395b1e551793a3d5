// From an entry's headers to its ZipEntryInfo: name, attributes, times.
#include <cstring>

#include "core/entry_names.h"
#include "win/entry_info.h"

namespace vornis::zip {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

FILETIME ToFileTime(std::uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

// The DOS date and time are local time of the machine that made the entry; read as
// this machine's local time, with the daylight rule of that date. A date that is no
// calendar date becomes 1980-01-01 00:00 local time.
FILETIME DosTimeToUtc(std::uint32_t dosDateTime) {
  const std::uint32_t date = dosDateTime >> 16;
  const std::uint32_t time = dosDateTime & 0xffff;
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(1980 + (date >> 9));
  local.wMonth = static_cast<WORD>((date >> 5) & 0x0f);
  local.wDay = static_cast<WORD>(date & 0x1f);
  local.wHour = static_cast<WORD>(time >> 11);
  local.wMinute = static_cast<WORD>((time >> 5) & 0x3f);
  local.wSecond = static_cast<WORD>((time & 0x1f) * 2);
  SYSTEMTIME utc{};
  FILETIME ft{};
  if (TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, &ft))
    return ft;
  const SYSTEMTIME fallback{1980, 1, 2, 1, 0, 0, 0, 0};
  if (TzSpecificLocalTimeToSystemTime(nullptr, &fallback, &utc)) SystemTimeToFileTime(&utc, &ft);
  return ft;
}

}  // namespace

ZipResult BuildEntryInfo(const EntryRecord& record, int index, ZipEntryInfo* out) {
  if (record.size > 0xffffffffu || record.compressedSize > 0xffffffffu) return kZrCorrupt;
  const std::u16string name = SanitiseEntryName(Utf8ToUtf16(record.rawName));
  if (name.size() >= static_cast<std::size_t>(kZipMaxPath)) return kZrCorrupt;

  ZipEntryInfo info{};
  info.index = index;
  std::memcpy(info.name, name.data(), name.size() * sizeof(wchar_t));
  info.attributes = WindowsAttributes(record.versionMadeBy, record.externalAttributes);
  if (NamesFolder(name)) info.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  info.compressedSize = static_cast<std::uint32_t>(record.compressedSize);
  info.size = static_cast<std::uint32_t>(record.size);
  info.writeTime = info.accessTime = info.creationTime = DosTimeToUtc(record.dosDateTime);
  const ExtendedTimes ut = ReadExtendedTimes(record.localExtra.data(), record.localExtra.size());
  if (ut.hasWrite) info.writeTime = ToFileTime(UnixTimeToFileTime(ut.write));
  if (ut.hasAccess) info.accessTime = ToFileTime(UnixTimeToFileTime(ut.access));
  if (ut.hasCreation) info.creationTime = ToFileTime(UnixTimeToFileTime(ut.creation));
  *out = info;
  return kZrSuccess;
}

}  // namespace vornis::zip

/*
 * Connects the archive writer to Windows: output through a handle, input from a handle or a memory
 * block, and the times, attributes and sizes that go into entry headers. Both handle classes cap a
 * single transfer at 1 GiB, because the system calls take 32-bit counts. It also supplies random
 * bytes and converts names to UTF-8.
 */
#include "win/writer_io.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstring>

namespace vornis::zip {

namespace {

// FILETIME counts 100 ns ticks from 1601; this is 1970-01-01 on that scale.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ull;

// The subtraction is signed, so times before 1970 come out negative instead of wrapping. Fractions
// are dropped: 15,000,000 ticks past the epoch give 1.
std::int32_t UnixTime(const FILETIME& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<std::int32_t>((static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(kUnixEpochAsFileTime)) /
                                   static_cast<std::int64_t>(kFileTimeTicksPerSecond));
}

// Local time, two-second steps: date in the high 16 bits, time in the low.
std::uint32_t DosDateTime(const FILETIME& utc) {
  FILETIME local;
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
    // DOS dates start at 1980, so year 0 with month 1 in bit 5 and day 1 in bit 0 gives
    // 0x00210000.
    return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00
  }
  return (static_cast<std::uint32_t>(date) << 16) | time;
}

void SetTimes(EntryFacts* facts, const FILETIME& write, const FILETIME& access, const FILETIME& creation) {
  facts->writeTime = UnixTime(write);
  facts->accessTime = UnixTime(access);
  facts->creationTime = UnixTime(creation);
  facts->dosDateTime = DosDateTime(write);
}

}  // namespace

// A move by zero from the current place reads the file pointer without changing it. The type is
// checked first, since pipes and consoles have no meaningful position.
bool IsRepositionable(HANDLE file, std::uint64_t* position) {
  LARGE_INTEGER zero{}, now{};
  if (GetFileType(file) != FILE_TYPE_DISK || !SetFilePointerEx(file, zero, &now, FILE_CURRENT)) return false;
  if (position) *position = static_cast<std::uint64_t>(now.QuadPart);
  return true;
}

ZipResult HandleArchiveSink::Write(const unsigned char* data, std::size_t n) {
  while (n > 0) {
    const DWORD step = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD done = 0;
    // A write that reports success but takes no bytes counts as a failure; otherwise the loop
    // would never end.
    if (!WriteFile(file_, data, step, &done, nullptr) || done == 0) return kZrWrite;
    data += done;
    n -= done;
  }
  return kZrSuccess;
}

bool HandleArchiveSink::SeekTo(std::uint64_t offset) {
  if (!seekable_) return false;
  LARGE_INTEGER to{};
  // Offsets count from start_, not from the start of the file: with start_ at 512, offset 30 moves
  // to byte 542.
  to.QuadPart = static_cast<LONGLONG>(start_ + offset);
  return SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) != 0;
}

long HandleEntrySource::Read(unsigned char* buffer, std::size_t n) {
  DWORD got = 0;
  const DWORD step = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!ReadFile(file_, buffer, step, &got, nullptr)) {
    // A broken pipe means the writing end was closed, which is the normal end of piped input, so
    // it reads as 0 and not as an error.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<long>(got);
}

long MemoryBlockSource::Read(unsigned char* buffer, std::size_t n) {
  // position_ never passes length_, so the difference cannot wrap; at the end it is 0, and so is
  // the result.
  const std::size_t take = std::min(n, length_ - position_);
  if (take) std::memcpy(buffer, data_ + position_, take);
  position_ += take;
  return static_cast<long>(take);
}

EntryFacts FactsOfNow(bool folder, std::int64_t anticipatedSize) {
  EntryFacts facts;
  facts.folder = folder;
  facts.externalAttributes = folder ? kFolderAttributes : kPlainFileAttributes;
  facts.anticipatedSize = anticipatedSize;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SetTimes(&facts, now, now, now);
  return facts;
}

bool FactsOfFile(HANDLE file, EntryFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // 0xFFFFFFFF is also a valid low half, as in a file of 0x1FFFFFFFF bytes, so only the last error
  // tells failure apart. Nothing has been written to `facts` yet.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  facts->folder = false;
  facts->externalAttributes = ExternalAttributesOf(info.dwFileAttributes);
  facts->anticipatedSize = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  SetTimes(facts, info.ftLastWriteTime, info.ftLastAccessTime, info.ftCreationTime);
  return true;
}

void SystemRandom(unsigned char* buffer, std::size_t n) {
  if (BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return;
  // The generator is always there on supported systems; should it fail, the header
  // still varies from entry to entry.
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<unsigned char>(counter.QuadPart >> ((i % 8) * 8)) ^ static_cast<unsigned char>(i * 151);
}

std::string ToUtf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator: 0 is a failed conversion and 1 an empty text, and both give
  // an empty string. The resize below drops the terminator.
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n - 1));
  return out;
}

}  // namespace vornis::zip

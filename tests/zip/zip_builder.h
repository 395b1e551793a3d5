// Builds zip archives in memory for tests, including broken ones: every field that a
// hostile archive may lie about can be overridden.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_test {

struct TestEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 8;  // 0 stored, 8 deflated; anything else is written stored
  std::optional<std::string> password;  // traditional encryption ("": the start keys)
  bool descriptor = false;   // flag bit 3 and a data descriptor after the data
  std::uint16_t versionMadeBy = 0x031e;  // Unix host
  std::uint32_t external = 0100644u << 16;
  std::uint32_t dosDateTime = 0x5a914a20;  // 2025-04-17 09:17:00
  std::string localExtra;
  // Lies, written into both headers unless said otherwise.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> size;
  std::optional<std::uint16_t> localMethod;  // local header only
  std::size_t cutData = 0;                   // stored bytes dropped from the end
  std::optional<std::uint64_t> zip64Size;    // sizes in a zip64 extra block instead
};

struct TestArchive {
  std::vector<TestEntry> entries;
  std::string comment;
  std::string prefix;  // bytes before the archive; offsets stay relative to its start
  std::optional<std::uint16_t> count;  // entry count in the end record
  std::size_t cutCentral = 0;  // bytes dropped from the central directory, not from its stated size
};

std::string BuildZip(const TestArchive& archive);

// An extended timestamp block ("UT") with the given flags and times.
std::string UtBlock(std::uint8_t flags, const std::vector<std::int32_t>& times);

std::string RawDeflate(const std::string& data);

}  // namespace zip_test

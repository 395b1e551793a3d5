// The machine serial number: the hardware address of the first network adapter on
// PCI or the first wireless one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornis {

struct AdapterRecord {
  std::string description;
  unsigned type = 0;            // IF_TYPE_* of the adapter
  std::uint8_t address[8] = {};  // hardware address as the adapter list gives it
};

inline constexpr char kNoAdapterListSerial[] = "0000-0000-0000-0000-0000-0000";

// The first adapter whose description contains "PCI" (case-sensitive) or whose type is
// wireless gives "dddd-dddd-dddd-dddd-dddd-dddd", its address bytes 0 to 5 in decimal;
// no such adapter gives the empty text.
std::string SerialFromAdapters(const std::vector<AdapterRecord>& adapters);

// The serial number of this machine; kNoAdapterListSerial when the adapter list cannot
// be read.
std::string MachineSerialNumber();

}  // namespace vornis

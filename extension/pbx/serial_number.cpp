/*
 * Builds a machine serial text from the network adapters Windows reports. MachineSerialNumber
 * copies the system's linked list into plain records, and SerialFromAdapters picks one and formats
 * it without any system call, so the choice depends only on the records and their order.
 */
#include "serial_number.h"

// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <new>

namespace vornis {
namespace {
constexpr unsigned kWirelessAdapter = 71;  // IEEE 802.11
}  // namespace

std::string SerialFromAdapters(const std::vector<AdapterRecord>& adapters) {
  for (const AdapterRecord& a : adapters) {
    if (a.description.find("PCI") == std::string::npos && a.type != kWirelessAdapter) continue;
    char text[64];
    // Each byte is printed in decimal, padded to four digits: 0x1A becomes 0026.
    std::snprintf(text, sizeof text, "%04ld-%04ld-%04ld-%04ld-%04ld-%04ld",
                  static_cast<long>(a.address[0]), static_cast<long>(a.address[1]),
                  static_cast<long>(a.address[2]), static_cast<long>(a.address[3]),
                  static_cast<long>(a.address[4]), static_cast<long>(a.address[5]));
    return text;
  }
  return {};
}

std::string MachineSerialNumber() {
  ULONG size = 0;
  // With no buffer the call reports the overflow and stores the needed size; any other result,
  // such as a machine without adapters, ends here.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return kNoAdapterListSerial;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size]);
  auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
  // A list that cannot be read in full is no list: never walk an unfilled buffer.
  if (!list || GetAdaptersInfo(list, &size) != ERROR_SUCCESS) return kNoAdapterListSerial;
  std::vector<AdapterRecord> adapters;
  for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) {
    AdapterRecord record;
    record.description = a->Description;
    record.type = a->Type;
    for (int i = 0; i < 8; ++i) record.address[i] = a->Address[i];
    adapters.push_back(std::move(record));
  }
  return SerialFromAdapters(adapters);
}

}  // namespace vornis

/*
 * Builds zip archives as byte strings from test descriptions, whose overrides can make the
 * checksum, sizes, method or entry count disagree with the data. BuildZip grows the local part and
 * the central directory side by side, because each central record needs the offset its local
 * header had, and then adds the end record. Entry data is deflated first, then enciphered, then
 * cut.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <algorithm>

#include "core/zip_crypto.h"

namespace zip_test {

namespace {

// Written byte by byte, so the host's byte order does not matter: Put32 of 0x04034b50 gives 50 4B
// 03 04.
void Put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// Puts 12 header bytes in front, 11 fixed ones and the check byte, so the output is repeatable and
// 12 bytes longer than the input. The keys advance with the plain byte, after its key stream byte
// was used.
std::string Encrypt(const std::string& password, const std::string& plain, unsigned char check) {
  vornis::zip::TraditionalCipher cipher(password.c_str());
  std::string header(11, '\x5a');
  header.push_back(static_cast<char>(check));
  std::string out;
  for (char c : header + plain) {
    const unsigned char p = static_cast<unsigned char>(c);
    out.push_back(static_cast<char>(p ^ cipher.KeyStreamByte()));
    cipher.UpdateKeys(p);
  }
  return out;
}

}  // namespace

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib header and trailer, as zip
  // entries need.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves enough room for a single Z_FINISH call to complete the stream.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string UtBlock(std::uint8_t flags, const std::vector<std::int32_t>& times) {
  std::string block = "UT";
  // The flag byte plus 4 bytes for each time: two times give 9.
  Put16(block, static_cast<std::uint32_t>(1 + 4 * times.size()));
  block.push_back(static_cast<char>(flags));
  for (std::int32_t t : times) Put32(block, static_cast<std::uint32_t>(t));
  return block;
}

std::string BuildZip(const TestArchive& archive) {
  std::string body;
  std::string central;
  for (const TestEntry& e : archive.entries) {
    const std::uint32_t realCrc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // An overridden CRC also feeds the check byte below, so the password still passes and the
    // mismatch shows only in the data.
    const std::uint32_t crc = e.crc.value_or(realCrc);
    std::string stored = e.method == 8 ? RawDeflate(e.data) : e.data;
    std::uint16_t flags = e.descriptor ? 8 : 0;
    if (e.password) {
      flags |= 1;
      const unsigned char check = e.descriptor ? static_cast<unsigned char>(e.dosDateTime >> 8)
                                               : static_cast<unsigned char>(crc >> 24);
      stored = Encrypt(*e.password, stored, check);
    }
    // The headers below take the length after the cut, so the following entries are still found
    // where the offsets say.
    stored.resize(stored.size() - std::min(e.cutData, stored.size()));
    const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
    // Counted without archive.prefix, so with a prefix the stored offsets fall short by its
    // length.
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());

    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 20);
    Put16(local, flags);
    Put16(local, e.localMethod.value_or(e.method));
    Put32(local, e.dosDateTime);
    // With a descriptor the local fields stay 0 and the values follow the data.
    Put32(local, e.descriptor ? 0 : crc);
    Put32(local, e.descriptor ? 0 : static_cast<std::uint32_t>(stored.size()));
    Put32(local, e.descriptor ? 0 : size);
    Put16(local, static_cast<std::uint32_t>(e.name.size()));
    Put16(local, static_cast<std::uint32_t>(e.localExtra.size()));
    body += local + e.name + e.localExtra + stored;
    if (e.descriptor) {
      Put32(body, 0x08074b50);
      Put32(body, crc);
      Put32(body, static_cast<std::uint32_t>(stored.size()));
      Put32(body, size);
    }

    Put32(central, 0x02014b50);
    Put16(central, e.versionMadeBy);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, e.method);
    Put32(central, e.dosDateTime);
    std::string extra;
    // A Zip64 block: id 1, 16 bytes, then both sizes as 64-bit values. The 0xffffffff in the
    // 32-bit fields sends the reader here. 5ull << 30 is written as low half 0x40000000 and high
    // half 1.
    if (e.zip64Size) {
      Put16(extra, 1);
      Put16(extra, 16);
      Put32(extra, static_cast<std::uint32_t>(*e.zip64Size));
      Put32(extra, static_cast<std::uint32_t>(*e.zip64Size >> 32));
      Put32(extra, static_cast<std::uint32_t>(stored.size()));
      Put32(extra, 0);
    }
    Put32(central, crc);
    Put32(central, e.zip64Size ? 0xffffffffu : static_cast<std::uint32_t>(stored.size()));
    Put32(central, e.zip64Size ? 0xffffffffu : size);
    Put16(central, static_cast<std::uint32_t>(e.name.size()));
    Put16(central, static_cast<std::uint32_t>(extra.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.external);
    Put32(central, offset);
    central += e.name + extra;
  }
  // Taken before the cut, so the end record still claims the full directory.
  const std::uint32_t centralSize = static_cast<std::uint32_t>(central.size());
  central.resize(central.size() - std::min(archive.cutCentral, central.size()));
  const std::uint16_t count =
      archive.count.value_or(static_cast<std::uint16_t>(archive.entries.size()));
  std::string end;
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, count);
  Put16(end, count);
  Put32(end, centralSize);
  Put32(end, static_cast<std::uint32_t>(body.size()));
  Put16(end, static_cast<std::uint32_t>(archive.comment.size()));
  return archive.prefix + body + central + end + archive.comment;
}

}  // namespace zip_test

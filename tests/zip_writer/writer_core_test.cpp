// The writer's core over memory and over an output that cannot be re-positioned: the
// record layouts byte for byte, round trips through the reader's core (and, natively,
// through Info-ZIP unzip and Python's zipfile), encryption, data descriptors and the
// sticky error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../zip/core_reading.h"
#include "core/writer_core.h"
#include "sample_text.h"

namespace {

using namespace vornis::zip;
using zip_test::ReadThroughCore;

// Feeds a string to the writer, at most step bytes per call, so a test can force many short reads.
// A step of 0 means no limit.
class StringSource : public EntrySource {
 public:
  explicit StringSource(std::string data, std::size_t step = 0) : data_(std::move(data)), step_(step) {}
  long Read(unsigned char* buffer, std::size_t n) override {
    if (step_ && n > step_) n = step_;
    const std::size_t take = std::min(n, data_.size() - pos_);
    if (take) std::memcpy(buffer, data_.data() + pos_, take);
    pos_ += take;
    // Once the data is used up, take is 0, and that return value tells the writer the input has
    // ended. Empty data ends at the first call.
    return static_cast<long>(take);
  }

 private:
  std::string data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// An input whose first read fails: -1 stands for an error, where 0 would be a normal end.
class FailingSource : public EntrySource {
 public:
  long Read(unsigned char*, std::size_t) override { return -1; }
};

// An output like a pipe: bytes only go forward; optionally refuses after `limit` bytes.
class StreamSink : public ArchiveSink {
 public:
  explicit StreamSink(std::string* out, std::size_t limit = SIZE_MAX) : out_(out), limit_(limit) {}
  ZipResult Write(const unsigned char* data, std::size_t n) override {
    // A block that would pass the limit is refused whole, before anything is appended, so the
    // collected output never holds part of a refused write.
    if (out_->size() + n > limit_) return kZrWrite;
    out_->append(reinterpret_cast<const char*>(data), n);
    return kZrSuccess;
  }
  // This answer is what makes the writer put sizes and CRC behind the data, since it cannot go
  // back to a header it has already sent.
  bool CanSeek() const override { return false; }
  bool SeekTo(std::uint64_t) override { return false; }

 private:
  std::string* out_;
  std::size_t limit_;
};

// Stands in for the random source with a plain counter, so encryption headers come out the same on
// each run. The counter is shared by the whole process and wraps from 255 to 0, so the bytes one
// test gets depend on how many were drawn before it.
void CountingRandom(unsigned char* b, std::size_t n) {
  static unsigned char next = 1;
  for (std::size_t i = 0; i < n; ++i) b[i] = next++;
}

// A size of -1 means that the length is not known ahead.
EntryFacts FixedFacts(std::int64_t size, bool folder = false) {
  EntryFacts f;
  f.folder = folder;
  f.externalAttributes = folder ? kFolderAttributes : kPlainFileAttributes;
  // The date half 0x5A91 splits into year 45 (1980 + 45 = 2025), month 4 and day 17; the time half
  // 0x4A20 into hour 9, minute 17 and second 0.
  f.dosDateTime = 0x5A914A20;  // 2025-04-17 09:17:00
  // The same moment in Unix seconds, 0x6800C70C. The three times are one second apart, so a mix-up
  // between them shows in the golden bytes as 0c, 0d or 0e.
  f.writeTime = 1744881420;
  f.accessTime = 1744881421;
  f.creationTime = 1744881422;
  f.anticipatedSize = size;
  return f;
}

// A writer over a growing memory block (or a pipe-like stream), for one test.
struct MemoryArchive {
  explicit MemoryArchive(const char* password = nullptr, bool stream = false, std::size_t capacity = 1 << 26)
      : block(stream ? 0 : capacity) {
    std::unique_ptr<ArchiveSink> sink;
    if (stream) {
      sink = std::make_unique<StreamSink>(&streamed);
    } else {
      auto memory = std::make_unique<MemorySink>(block.data(), block.size());
      // The plain pointer is taken before ownership moves to the writer. It stays valid as long as
      // the writer keeps its sink, and Bytes() needs it to learn the archive's length.
      memorySink = memory.get();
      sink = std::move(memory);
    }
    writer = std::make_unique<WriterCore>(std::move(sink), 0, password, CountingRandom);
  }
  ZipResult Add(const std::string& name, const std::string& data, bool announceSize = true) {
    StringSource source(data);
    return writer->AddEntry(name, FixedFacts(announceSize ? static_cast<std::int64_t>(data.size()) : -1), &source);
  }
  // Ends the archive and returns its bytes. It may be called again: ending an ended writer still
  // gives kZrSuccess, and the same bytes come back.
  std::string Bytes() {
    EXPECT_EQ(writer->End(), kZrSuccess);
    if (!memorySink) return streamed;
    // The block has its full capacity from the start, so only the part up to the sink's end
    // belongs to the archive.
    return std::string(reinterpret_cast<const char*>(block.data()), memorySink->End());
  }

  // The block and the string are declared before the writer, so they are destroyed after it; the
  // writer's sink points into one of them.
  std::vector<unsigned char> block;
  std::string streamed;
  MemorySink* memorySink = nullptr;
  std::unique_ptr<WriterCore> writer;
};

// Reads a little-endian value. The casts to unsigned char keep bytes from 0x80 up from being
// sign-extended, and the top byte is widened before its shift because it would not fit a signed
// int. Bytes 10 00 c0 41 give 0x41C00010.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                                    static_cast<unsigned char>(b[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Bytes from hexadecimal pairs; spaces are ignored.
std::string Hex(const char* text) {
  std::string out;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // Digits are taken strictly two at a time, so the text must hold whole pairs. Where two
    // literals join without a space, as in "00" "05", the run 0005 still splits into 00 and 05.
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

std::string TextData(std::size_t n, unsigned seed) { return zip_writer_test::SampleText(n, seed); }

// --- golden archive ------------------------------------------------------------------

TEST(WriterCore, GoldenArchiveFieldByField) {
  MemoryArchive a;
  // The .ZIP ending selects the stored method, so "hello" appears unchanged in the archive and can
  // be compared literally.
  ASSERT_EQ(a.Add("report.ZIP", "hello"), kZrSuccess);
  {
    StringSource none("");
    ASSERT_EQ(a.writer->AddEntry("logs", FixedFacts(0, true), &none), kZrSuccess);
  }
  const std::string b = a.Bytes();

  // Local header of report.ZIP: stored, re-positionable output, so bit 3 cleared and
  // the final values in place.
  const std::string localHello = Hex("50 4b 03 04  14 00  00 00  00 00  20 4a 91 5a  86 a6 10 36  05 00 00 00"
                                      "05 00 00 00  0a 00  11 00") +
                                  "report.ZIP" +
                                  Hex("55 54 0d 00 07  0c c7 00 68  0d c7 00 68  0e c7 00 68") + "hello";
  ASSERT_GE(b.size(), localHello.size());
  EXPECT_EQ(b.substr(0, localHello.size()), localHello);

  // Folder entry: "logs/", stored, empty, right after the first entry.
  const std::size_t folderAt = localHello.size();
  EXPECT_EQ(U32(b, folderAt), kLocalHeaderSignature);
  EXPECT_EQ(U16(b, folderAt + 6), 0);  // flags
  EXPECT_EQ(U16(b, folderAt + 8), kMethodStored);
  // Offset 18 of a local header is the compressed size and offset 26 the name length; the name
  // itself begins at offset 30.
  EXPECT_EQ(U32(b, folderAt + 18), 0u);
  EXPECT_EQ(U16(b, folderAt + 26), 5);
  EXPECT_EQ(b.substr(folderAt + 30, 5), "logs/");

  // Central directory and end record.
  const std::size_t directory = folderAt + 30 + 5 + 17;
  // The first entry takes 30 + 10 + 17 + 5 = 62 bytes and the folder 30 + 5 + 17 = 52, so the
  // directory begins at 114. The central extra field is shorter than the local one: it carries the
  // write time only, 9 bytes instead of 17, though its flag byte 07 is the same.
  const std::string centralHello = Hex("50 4b 01 02  17 0b  14 00  00 00  00 00  20 4a 91 5a  86 a6 10 36"
                                        "05 00 00 00  05 00 00 00  0a 00  09 00  00 00  00 00  00 00"
                                        "00 00 00 80  00 00 00 00") +
                                    "report.ZIP" + Hex("55 54 05 00 07  0c c7 00 68");
  EXPECT_EQ(b.substr(directory, centralHello.size()), centralHello);
  const std::size_t folderCentral = directory + centralHello.size();
  EXPECT_EQ(U32(b, folderCentral), kCentralHeaderSignature);
  // The upper half 0x41C0 is the Unix mode 040700, a folder open to its owner; the low 0x10 is the
  // DOS folder bit.
  EXPECT_EQ(U32(b, folderCentral + 38), 0x41C00010u);
  EXPECT_EQ(U32(b, folderCentral + 42), folderAt);
  const std::size_t end = folderCentral + 46 + 5 + 9;
  // With the central records of 65 and 60 bytes the end record begins at 114 + 125 = 239, and the
  // archive is 261 bytes long. The exact size proves that no comment or stray byte follows.
  ASSERT_EQ(b.size(), end + 22);
  const std::uint32_t directorySize = static_cast<std::uint32_t>(end - directory);
  EXPECT_EQ(b.substr(end, 12), Hex("50 4b 05 06  00 00  00 00  02 00  02 00"));
  EXPECT_EQ(U32(b, end + 12), directorySize);
  EXPECT_EQ(U32(b, end + 16), directory);
  EXPECT_EQ(U16(b, end + 20), 0);
}

// Pairs each given name with its stored form and method. Only the last extension counts, in either
// case: arc.gz.bak is deflated, x.Z and x.z are stored. A folder gets one closing slash, and none
// is added when the given name already ends in a separator.
TEST(WriterCore, NamesAndMethods) {
  struct Case {
    const char* given;
    bool folder;
    const char* stored;
    std::uint16_t method;
  } cases[] = {
      {"report.ZIP", false, "report.ZIP", kMethodStored}, {"report.txt", false, "report.txt", kMethodDeflated},
      {"a\\b.tgz", false, "a/b.tgz", kMethodStored},      {"x.Z", false, "x.Z", kMethodStored},
      {"x.z", false, "x.z", kMethodStored},               {"arc.gz.bak", false, "arc.gz.bak", kMethodDeflated},
      {"noext", false, "noext", kMethodDeflated},         {"logs", true, "logs/", kMethodStored},
      {"a\\b\\", true, "a/b/", kMethodStored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string name = ArchiveEntryName(c.given, c.folder);
    EXPECT_EQ(name, c.stored);
    EXPECT_EQ(MethodForName(name, c.folder), c.method);
  }
  // Windows attributes go in the low half and a Unix mode in the high half. The read-only bit in
  // 0x21 takes away the owner's write permission, turning 0600 into 0400.
  EXPECT_EQ(ExternalAttributesOf(0x20), (0100600u << 16) | 0x20);
  EXPECT_EQ(ExternalAttributesOf(0x21), (0100400u << 16) | 0x21);
  EXPECT_EQ(ExternalAttributesOf(0x10), (040600u << 16) | 0x10);
}

// --- round trips ---------------------------------------------------------------------

struct Content {
  std::string name;
  std::string data;
};

// Builds the same contents at each call, because the seeds are fixed; the tests call it once to
// write and again to compare. The position of stored.zip, index 3, matters to the test with the
// external tools.
std::vector<Content> MixedContents() {
  // Random bytes hardly shrink, and 70000 of them are more than one stored deflate block can hold
  // (65535).
  std::string random(70000, '\0');
  std::mt19937 rng(5);
  for (char& c : random) c = static_cast<char>(rng());
  return {{"empty.txt", ""},
          {"text/long.txt", TextData(300000, 1)},
          {"random.bin", random},
          {"stored.zip", TextData(20000, 2)},
          {"one.txt", "x"}};
}

// Writes the mixed contents in five modes and reads them back, checking the flags as well as the
// data. An entry refused for its unknown size must leave the archive usable, since one.txt is
// added after it.
TEST(WriterCore, RoundTripsThroughTheReaderCore) {
  struct Mode {
    const char* name;
    const char* password;
    bool stream;
    bool announce;
  } modes[] = {
      {"memory", nullptr, false, true},
      {"stream with sizes", nullptr, true, true},
      {"stream without sizes", nullptr, true, false},
      {"memory, password", "secret", false, true},
      {"stream, password", "secret", true, true},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    MemoryArchive a(m.password, m.stream);
    for (const Content& c : MixedContents()) {
      // A stored entry whose size is not known ahead cannot go to a stream.
      const bool storedUnknown = !m.announce && c.name == "stored.zip";
      EXPECT_EQ(a.Add(c.name, c.data, m.announce), storedUnknown ? kZrNoChange : kZrSuccess) << c.name;
    }
    const std::string bytes = a.Bytes();
    const auto outcome = ReadThroughCore(bytes, m.password);
    ASSERT_EQ(outcome.open, kZrSuccess);
    std::size_t i = 0;
    for (const Content& c : MixedContents()) {
      // The refused entry has no record, so it is skipped without advancing i; this keeps both
      // lists in step.
      if (!m.announce && c.name == "stored.zip") continue;
      ASSERT_LT(i, outcome.entries.size());
      const auto& e = outcome.entries[i++];
      EXPECT_EQ(e.record.rawName, c.name);
      EXPECT_EQ(e.result, kZrSuccess) << c.name;
      EXPECT_EQ(e.data, c.data) << c.name;
      // A password brings a data descriptor even over memory, where the writer could go back.
      const bool descriptor = m.stream || m.password;
      EXPECT_EQ((e.record.flags & kFlagHasDataDescriptor) != 0, descriptor) << c.name;
      EXPECT_EQ((e.record.flags & kFlagEnciphered) != 0, m.password != nullptr) << c.name;
      if (m.password) {
        // The 12-byte encryption header counts as compressed data, so even empty.txt has at least
        // that much.
        EXPECT_GE(e.record.compressedSize, 12u);
      }
    }
    EXPECT_EQ(i, outcome.entries.size());
  }
}

TEST(WriterCore, WrongPasswordIsRefusedAndEmptyStoredEntryGoesToAStream) {
  MemoryArchive enciphered("right");
  ASSERT_EQ(enciphered.Add("a.txt", TextData(5000, 3)), kZrSuccess);
  const auto wrong = ReadThroughCore(enciphered.Bytes(), "wrong");
  ASSERT_EQ(wrong.entries.size(), 1u);
  // The refusal rests on comparing one byte of the deciphered header, which a wrong password can
  // match by chance. The counted random bytes keep the outcome repeatable as long as earlier tests
  // draw the same number of them.
  EXPECT_EQ(wrong.entries[0].result, kZrPassword);

  MemoryArchive stream(nullptr, true);
  // The size is unknown here too, but a stored entry that turns out to be empty is accepted; only
  // one with data is refused on a stream.
  EXPECT_EQ(stream.Add("empty.zip", "", false), kZrSuccess);
  const auto outcome = ReadThroughCore(stream.Bytes(), nullptr);
  ASSERT_EQ(outcome.entries.size(), 1u);
  EXPECT_EQ(outcome.entries[0].result, kZrSuccess);
}

// Reads of 3 bytes and sizes not announced make the writer gather its input from many pieces.
// Entry 0 holds just "entry 0", and the last one has 2793 bytes of text after its label.
TEST(WriterCore, ManyEntriesAndInputReadInSmallPieces) {
  MemoryArchive a;
  for (int i = 0; i < 400; ++i) {
    StringSource source("entry " + std::to_string(i) + TextData(static_cast<std::size_t>(i) * 7, i), 3);
    ASSERT_EQ(a.writer->AddEntry("d/" + std::to_string(i) + ".txt", FixedFacts(-1), &source), kZrSuccess);
  }
  const std::string bytes = a.Bytes();
  // The total entry count is at offset 10 of the 22-byte end record, so 12 bytes before the end of
  // an archive without a comment.
  EXPECT_EQ(U16(bytes, bytes.size() - 12), 400);
  const auto outcome = ReadThroughCore(bytes, nullptr);
  ASSERT_EQ(outcome.open, kZrSuccess);
  ASSERT_EQ(outcome.entries.size(), 64u);  // the helper reads the first 64
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(outcome.entries[i].data, "entry " + std::to_string(i) + TextData(static_cast<std::size_t>(i) * 7, i));
  }
}

// --- errors ------------------------------------------------------------------------------

TEST(WriterCore, MemoryCapacityKeepsOneByteAndTheErrorSticks) {
  // 99 bytes of output fit into 100: a stored entry of 30 + 5 + 17 header bytes and
  // 47 bytes of data.
  MemoryArchive fits(nullptr, false, 100);
  EXPECT_EQ(fits.Add("a.zip", std::string(47, 'x')), kZrSuccess);
  EXPECT_EQ(fits.writer->BytesWritten(), 99u);
  // Ending needs room for a central record and the end record, and one byte is left. The call
  // reports a failed write, while the sticky error keeps the cause.
  EXPECT_EQ(fits.writer->End(), kZrWrite);
  EXPECT_EQ(fits.writer->StickyError(), kZrMemorySize);

  MemoryArchive full(nullptr, false, 100);
  // One more byte of data would make 100 and fill the block completely, which the sink does not
  // allow.
  EXPECT_EQ(full.Add("a.zip", std::string(48, 'x')), kZrMemorySize);
  EXPECT_EQ(full.Add("b.txt", "y"), kZrPreviousError);
  EXPECT_EQ(full.writer->StickyError(), kZrMemorySize);
}

// The limit of 1000 bytes lets a.txt through but not b.bin, whose text is far larger even when
// deflated. After that the writer refuses new entries, and its list keeps only the finished one.
TEST(WriterCore, FailedOutputMakesEveryLaterAdditionFail) {
  std::string out;
  WriterCore writer(std::make_unique<StreamSink>(&out, 1000), 0, nullptr, CountingRandom);
  StringSource small("small");
  EXPECT_EQ(writer.AddEntry("a.txt", FixedFacts(5), &small), kZrSuccess);
  StringSource big(TextData(100000, 4));
  EXPECT_EQ(writer.AddEntry("b.bin", FixedFacts(100000), &big), kZrWrite);
  StringSource again("small");
  EXPECT_EQ(writer.AddEntry("c.txt", FixedFacts(5), &again), kZrPreviousError);
  EXPECT_EQ(writer.Entries().size(), 1u);
}

TEST(WriterCore, CallerErrors) {
  MemoryArchive a;
  StringSource s("x");
  EXPECT_EQ(a.writer->AddEntry("", FixedFacts(1), &s), kZrArgs);
  // A name of 260 characters is too long. Like the empty name, it is a mistake in the call and
  // leaves the sticky error clear.
  EXPECT_EQ(a.writer->AddEntry(std::string(260, 'n'), FixedFacts(1), &s), kZrArgs);
  FailingSource failing;
  // A failing input returns the same code as a failing output; only the sticky error tells the two
  // apart.
  EXPECT_EQ(a.writer->AddEntry("broken.txt", FixedFacts(-1), &failing), kZrWrite);
  EXPECT_EQ(a.writer->StickyError(), kZrSuccess);  // an input failure is not sticky
  EXPECT_EQ(a.Add("ok.txt", "fine"), kZrSuccess);
  a.Bytes();
  EXPECT_EQ(a.Add("late.txt", "x"), kZrEnded);
  const auto outcome = ReadThroughCore(a.Bytes(), nullptr);
  ASSERT_EQ(outcome.entries.size(), 1u);  // the failed entry is not in the directory
  EXPECT_EQ(outcome.entries[0].data, "fine");
}

#ifndef _WIN32
// --- independent readers (native build only: the tools run on this machine) ---------------

std::string WriteTemp(const std::string& bytes, const char* name) {
  const std::string path = ::testing::TempDir() + name;
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // a tool opens it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(WriterCore, InfoZipAndPythonReadTheArchives) {
  struct Mode {
    const char* file;
    const char* password;
    bool stream;
    bool announce;
  } modes[] = {{"plain.zip", nullptr, false, true},
               {"stream.zip", nullptr, true, true},
               {"unknown-sizes.zip", nullptr, true, false},
               {"cipher.zip", "pw123", true, true}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.file);
    MemoryArchive a(m.password, m.stream);
    // Index 3, removed in the mode without sizes, is stored.zip.
    std::vector<Content> contents = MixedContents();
    // Stored entries need their size ahead when the output only goes forward.
    if (!m.announce) contents.erase(contents.begin() + 3);
    for (const Content& c : contents) ASSERT_EQ(a.Add(c.name, c.data, m.announce), kZrSuccess);
    StringSource none("");
    ASSERT_EQ(a.writer->AddEntry("folder", FixedFacts(0, true), &none), kZrSuccess);
    const std::string path = WriteTemp(a.Bytes(), m.file);
    const std::string pw = m.password ? std::string(" -P ") + m.password : "";
    // Exit code 0 means that unzip tested each entry without a complaint.
    EXPECT_EQ(std::system(("unzip -tqq" + pw + " " + path + " >/dev/null").c_str()), 0);
    // zipfile compares every entry with the expected bytes: pass them in a side file.
    std::string expected;
    // Each record is name, zero byte, decimal size, zero byte, data; one.txt becomes "one.txt", 0,
    // "1", 0, "x". The size lets the data itself contain zero bytes.
    for (const Content& c : contents) expected += c.name + '\0' + std::to_string(c.data.size()) + '\0' + c.data;
    const std::string expectPath = WriteTemp(expected, (std::string(m.file) + ".expect").c_str());
    // The script rebuilds the expected contents and compares them entry by entry. A failed assert
    // ends Python with a nonzero code, which the test sees. The testzip pass is left out when
    // there is a password, as it is given only to read().
    const std::string script =
        "import sys,zipfile\n"
        "raw=open(sys.argv[2],'rb').read(); want={}\n"
        "while raw:\n"
        "  n,raw=raw.split(b'\\0',1); l,raw=raw.split(b'\\0',1); l=int(l); want[n.decode()]=raw[:l]; raw=raw[l:]\n"
        "z=zipfile.ZipFile(sys.argv[1]); pw=sys.argv[3].encode() if len(sys.argv)>3 else None\n"
        "assert z.testzip() is None if pw is None else True\n"
        "for n,d in want.items(): assert z.read(n,pwd=pw)==d, n\n"
        "assert z.getinfo('folder/').is_dir()\n";
    const std::string scriptPath = WriteTemp(script, "check_zip.py");
    EXPECT_EQ(std::system(("/usr/bin/python3 " + scriptPath + " " + path + " " + expectPath +
                           (m.password ? std::string(" ") + m.password : std::string()))
                              .c_str()),
              0);
  }
}
#endif

}  // namespace

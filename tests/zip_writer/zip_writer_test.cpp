// The writer's public functions under Wine: file, handle, pipe and memory outputs,
// entries from files, handles, pipes, memory and folder names, read back through our
// own reader. The archives are also left in VORNIS_ZIP_WRITER_OUT for the check with
// Info-ZIP unzip and Python's zipfile that runs after this program (check_archives.py).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../zip/cipher_check.h"
#include "folder_packer.h"
#include "win_test_support.h"
#include "zip_reader.h"
#include "zip_writer.h"
#include "sample_text.h"

namespace {

using namespace vornis::zip;
namespace fs = std::filesystem;
using test_support::TempDir;

// Where the archives for the external check go (a Unix path seen through drive Z:).
fs::path OutputFolder() {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(L"VORNIS_ZIP_WRITER_OUT", value, 1024);
  fs::path folder;
  // The call returns 0 for an unset variable and the needed size when the buffer is too small;
  // both cases fall back to a folder under the current one.
  if (n == 0 || n >= 1024) {
    folder = fs::current_path() / "zip_writer_out";
  } else {
    std::wstring path = value;
    // Wine shows the Unix root as drive Z:, so /tmp/out becomes Z:\tmp\out.
    if (!path.empty() && path[0] == L'/') {
      for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
      path = L"Z:" + path;
    }
    folder = path;
  }
  fs::create_directories(folder);
  return folder;
}

std::string Text(std::size_t n, unsigned seed) { return zip_writer_test::SampleText(n, seed); }

// Within this namespace the name hides the Win32 function, which is why the tests call that one as
// ::WriteFile.
void WriteFile(const fs::path& path, const std::string& data) {
  test_support::WriteFileBytes(path, std::vector<unsigned char>(data.begin(), data.end()));
}

std::string ReadAll(const fs::path& path) {
  const auto bytes = test_support::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// What came back for one entry. The data counts only when result is kZrSuccess, since bytes are
// appended after a failed extraction too.
struct ReadBack {
  std::string name;
  std::string data;
  ZipResult result = kZrSuccess;
  ZipEntryInfo info{};
};

// Every entry of an archive through our reader, extracted to memory.
std::vector<ReadBack> ReadArchive(ArchiveHandle reader) {
  std::vector<ReadBack> out;
  ZipEntryInfo count{};
  // Index -1 asks for the number of entries, returned in count.index. A reader that could not be
  // opened gives an empty list, which the size checks in the tests then catch.
  if (!reader || GetArchiveEntry(reader, -1, &count) != kZrSuccess) return out;
  for (int i = 0; i < count.index; ++i) {
    ReadBack& e = out.emplace_back();
    e.result = GetArchiveEntry(reader, i, &e.info);
    // Each wide character is cut to one byte, so only ASCII names survive for comparison.
    for (const wchar_t* p = e.info.name; *p; ++p) e.name += static_cast<char>(*p);
    std::vector<char> buffer(1 << 20);
    // Folders have no data to extract; their result stays that of the lookup.
    while (e.result == kZrSuccess && !(e.info.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // kZrMore means that the buffer was filled and the next call continues the same entry. An
      // entry of 1500000 bytes arrives as 1048576 bytes with kZrMore and then the remaining
      // 451424.
      const ZipResult r = ExtractEntryToMemory(reader, i, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
      const std::size_t left = e.info.size - e.data.size();
      e.data.append(buffer.data(), r == kZrMore ? buffer.size() : std::min(left, buffer.size()));
      if (r != kZrMore) {
        e.result = r;
        break;
      }
    }
  }
  // The reader is closed here, so callers can pass a freshly opened handle straight in and must
  // not use it afterwards.
  CloseArchiveReader(reader);
  return out;
}

std::vector<ReadBack> ReadArchiveFile(const fs::path& path, const char* password = nullptr) {
  return ReadArchive(OpenArchiveFromFile(path.c_str(), password));
}

// Flags of every local header, walked from the start of the archive by the central
// directory's offsets.
std::vector<std::uint16_t> LocalFlags(const std::string& b) {
  // Copying with memcpy allows values at odd addresses; the bytes are taken in the machine's own
  // order, which is little-endian like the format.
  auto u32 = [&](std::size_t at) { std::uint32_t v; std::memcpy(&v, b.data() + at, 4); return v; };
  auto u16 = [&](std::size_t at) { std::uint16_t v; std::memcpy(&v, b.data() + at, 2); return v; };
  std::vector<std::uint16_t> flags;
  // The end record is taken to be the last 22 bytes, which holds only for an archive without a
  // comment.
  const std::size_t end = b.size() - 22;
  std::size_t at = u32(end + 16);
  for (int i = 0; i < u16(end + 10); ++i) {
    // Offset 42 of a central record gives the place of the local header, whose flags are at offset
    // 6. The offsets are used as positions in b, so they must count from its start.
    flags.push_back(u16(u32(at + 42) + 6));
    // A central record is 46 fixed bytes followed by name, extra field and comment, each with its
    // own length.
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return flags;
}

// A pipe whose other end a thread fills with `data` (for inputs) or drains (for outputs).
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  std::thread worker;
  std::string drained;
  // The pipe holds little, so a large transfer blocks until the other end reads. That is why one
  // end runs on a thread.
  Pipe() { CreatePipe(&read, &write, nullptr, 4096); }
  void Feed(std::string data) {
    // The data is moved into the thread's function, so it lives as long as the thread does,
    // whatever happens to the caller's string.
    worker = std::thread([this, data = std::move(data)] {
      DWORD done;
      for (std::size_t at = 0; at < data.size(); at += done) {
        if (!::WriteFile(write, data.data() + at, static_cast<DWORD>(std::min<std::size_t>(data.size() - at, 3000)),
                         &done, nullptr)) break;
      }
      // Closing this end is what tells the reader that the input is over; otherwise it would wait
      // for more. Clearing the handle keeps the destructor from closing it again.
      CloseHandle(write);
      write = nullptr;
    });
  }
  // Collects output until the write end is closed and reading fails. The string belongs to the
  // thread until it has been joined.
  void Drain() {
    worker = std::thread([this] {
      char buffer[8192];
      DWORD got;
      while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got) drained.append(buffer, got);
    });
  }
  void CloseWriteEnd() {
    if (write) CloseHandle(write);
    write = nullptr;
  }
  ~Pipe() {
    // Joining comes first because the thread still uses the handles. So a draining pipe needs
    // CloseWriteEnd before it is destroyed, and data fed to a pipe must be read or be small enough
    // for its buffer, or the join would not return.
    if (worker.joinable()) worker.join();
    if (read) CloseHandle(read);
    if (write) CloseHandle(write);
  }
};

// --- file archives -----------------------------------------------------------------------

TEST(ZipWriter, FileArchiveRoundTripsWithFileFactsAndNoDescriptors) {
  TempDir temp;
  const std::string text = Text(200000, 1);
  WriteFile(temp / "notes.txt", text);
  WriteFile(temp / "inner.zip", Text(3000, 2));
  WriteFile(temp / "empty.txt", "");
  WriteFile(temp / "locked.txt", "read only");
  // Set only after the content is written, because a read-only file could not be opened for
  // writing.
  SetFileAttributesW((temp / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  // A fixed write time, to find in the entry.
  {
    HANDLE h = CreateFileW((temp / "notes.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME t;
    // A FILETIME counts steps of 100 nanoseconds from 1601: the Unix seconds times ten million,
    // plus the distance from 1601 to 1970.
    const std::uint64_t ticks = 1744881420ull * 10000000ull + 116444736000000000ull;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SetFileTime(h, nullptr, nullptr, &t);
    // The file was opened without sharing, so the handle must be closed before the writer can open
    // the file.
    CloseHandle(h);
  }

  const fs::path archive = OutputFolder() / "file_archive.zip";
  ArchiveHandle w = CreateArchiveFile(archive.c_str(), nullptr);
  ASSERT_TRUE(w);
  EXPECT_TRUE(IsArchiveWriter(w));
  EXPECT_FALSE(IsArchiveReader(w));
  EXPECT_EQ(AddEntryFromFile(w, L"docs\\notes.txt", (temp / "notes.txt").c_str()), kZrSuccess);
  EXPECT_EQ(AddEntryFromFile(w, L"inner.zip", (temp / "inner.zip").c_str()), kZrSuccess);
  EXPECT_EQ(AddEntryFromFile(w, L"empty.txt", (temp / "empty.txt").c_str()), kZrSuccess);
  EXPECT_EQ(AddEntryFromFile(w, L"locked.txt", (temp / "locked.txt").c_str()), kZrSuccess);
  EXPECT_EQ(AddFolderEntry(w, L"logs"), kZrSuccess);
  const std::string memory = "from memory \xe4\xb8\xad";
  EXPECT_EQ(AddEntryFromMemory(w, L"mem/\x4e2d.txt", memory.data(), static_cast<std::uint32_t>(memory.size())),
            kZrSuccess);
  // A missing input file fails this one call only: the archive still closes with success, and the
  // directory lists six entries.
  EXPECT_EQ(AddEntryFromFile(w, L"missing.txt", (temp / "nope.txt").c_str()), kZrNoFile);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);
  // Windows refuses to delete a read-only file, so the attribute is cleared before the temporary
  // folder is cleaned up.
  SetFileAttributesW((temp / "locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

  const auto entries = ReadArchiveFile(archive);
  ASSERT_EQ(entries.size(), 6u);
  // The sixth name contains a Chinese character that ReadArchive cuts to one byte, so it has no
  // expected name here and only its data is compared.
  const char* names[] = {"docs/notes.txt", "inner.zip", "empty.txt", "locked.txt", "logs/", nullptr};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(entries[i].name, names[i]);
  EXPECT_EQ(entries[0].data, text);
  EXPECT_EQ(entries[1].data, Text(3000, 2));
  EXPECT_EQ(entries[2].data, "");
  EXPECT_EQ(entries[3].data, "read only");
  EXPECT_EQ(entries[5].data, memory);
  for (const auto& e : entries) EXPECT_EQ(e.result, kZrSuccess) << e.name;
  // Facts: the write time, read-only, folder; the stored method of inner.zip.
  const std::uint64_t written = (static_cast<std::uint64_t>(entries[0].info.writeTime.dwHighDateTime) << 32) |
                                entries[0].info.writeTime.dwLowDateTime;
  // The time was set to a whole second, so it survives an archive that keeps times in seconds.
  EXPECT_EQ(written, 1744881420ull * 10000000ull + 116444736000000000ull);
  EXPECT_TRUE(entries[3].info.attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(entries[0].info.attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(entries[4].info.attributes & FILE_ATTRIBUTE_DIRECTORY);
  // The .zip ending means stored, so the compressed size equals the 3000 bytes of input.
  EXPECT_EQ(entries[1].info.compressedSize, 3000u);
  EXPECT_LT(entries[0].info.compressedSize, text.size() / 2);

  const std::string bytes = ReadAll(archive);
  // Bit 3, value 8, announces a data descriptor. A disk file can be re-positioned, so the final
  // sizes go into the local header instead.
  for (std::uint16_t f : LocalFlags(bytes)) EXPECT_EQ(f & 8, 0) << "no data descriptor in a file archive";
}

TEST(ZipWriter, EncipheredArchiveNeedsTheRightPassword) {
  const fs::path archive = OutputFolder() / "enciphered.zip";
  // The archive stays behind after the test, so its password is left beside it.
  WriteFile(OutputFolder() / "enciphered.zip.password", "s3cret");
  ArchiveHandle w = CreateArchiveFile(archive.c_str(), "s3cret");
  ASSERT_TRUE(w);
  const std::string a = Text(50000, 3), b = "stored but enciphered";
  EXPECT_EQ(AddEntryFromMemory(w, L"a.txt", a.data(), static_cast<std::uint32_t>(a.size())), kZrSuccess);
  EXPECT_EQ(AddEntryFromMemory(w, L"b.gz", b.data(), static_cast<std::uint32_t>(b.size())), kZrSuccess);
  EXPECT_EQ(AddFolderEntry(w, L"plain folder"), kZrSuccess);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);

  const auto right = ReadArchiveFile(archive, "s3cret");
  ASSERT_EQ(right.size(), 3u);
  EXPECT_EQ(right[0].data, a);
  EXPECT_EQ(right[1].data, b);
  // Stored data keeps its 21 bytes, and the encryption header adds 12, which makes 33.
  EXPECT_EQ(right[1].info.compressedSize, b.size() + 12);

  // The encryption headers are random, and a wrong password passes an entry's one-byte
  // check with a chance of 1/256: the entry then deciphers to garbage and fails its
  // inflation or its CRC-32. So the wrong passwords are chosen by what they make of this
  // archive's headers (one that every check refuses, and for each entry one that slips
  // through its check), and none of them may yield data or leave a file.
  const auto enciphered = zip_test::EncipheredEntries(ReadAll(archive));
  // The folder is not enciphered and was added last, so indexes 0 and 1 here are the same entries
  // as in the archive's own order.
  ASSERT_EQ(enciphered.size(), 2u);
  const auto passes = [&](int i, const std::string& password) {
    return zip_test::PassesCheck(enciphered[i], password.c_str());
  };
  std::vector<std::string> wrongPasswords = {
      zip_test::FindPassword("guess", [&](const char* p) { return !passes(0, p) && !passes(1, p); })};
  for (int i : {0, 1}) {
    // This password has to pass the check of entry i only; what it does to the other entry is left
    // open and worked out again below.
    wrongPasswords.push_back(zip_test::FindPassword("guess", [&](const char* p) { return passes(i, p); }));
  }
  for (const std::string& password : wrongPasswords) {
    // An empty string means that the search found no fitting password, and the rest would then
    // test nothing.
    ASSERT_FALSE(password.empty());
    const auto wrong = ReadArchiveFile(archive, password.c_str());
    // Names and sizes are not enciphered, so all three entries are listed whatever the password.
    ASSERT_EQ(wrong.size(), 3u);
    TempDir temp;
    ArchiveHandle h = OpenArchiveFromFile(archive.c_str(), password.c_str());
    for (int i : {0, 1}) {
      const ZipResult toFile = ExtractEntryToFile(h, i, (temp / wrong[i].name).c_str());
      for (const ZipResult r : {wrong[i].result, toFile}) {
        // The expected code depends on the pair of entry and password. Past the check, deflated
        // a.txt breaks in inflation or at its CRC, while stored b.gz can only fail at the CRC;
        // without passing it, the password itself is refused.
        if (passes(i, password)) {
          EXPECT_TRUE(r == kZrCorrupt || r == kZrFlate) << password << " " << i << ": 0x" << std::hex << r;
        } else {
          EXPECT_EQ(r, kZrPassword) << password << " " << i;
        }
      }
    }
    CloseArchiveReader(h);
    // A failed extraction must take its output file away again, even when some data was already
    // deciphered.
    EXPECT_TRUE(fs::is_empty(temp.path())) << password;
  }
  const auto flags = LocalFlags(ReadAll(archive));
  ASSERT_EQ(flags.size(), 3u);
  // 9 is bit 0, enciphered, plus bit 3, data descriptor. Both must be set, although this output is
  // a disk file that could be re-positioned.
  EXPECT_EQ(flags[0] & 9, 9);
  EXPECT_EQ(flags[1] & 9, 9);
  EXPECT_EQ(flags[2] & 1, 0);  // folders are not enciphered
}

TEST(ZipWriter, ArchiveOnAHandleStartsAtItsPositionAndLeavesItOpen) {
  const fs::path archive = OutputFolder() / "after_prefix.zip";
  HANDLE file = CreateFileW(archive.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Writing 12 bytes moves the file position to 12, and that is where the archive then starts.
  DWORD done;
  ::WriteFile(file, "PREFIX-BYTES", 12, &done, nullptr);
  ArchiveHandle w = CreateArchiveOnHandle(file, nullptr);
  ASSERT_TRUE(w);
  const std::string data = Text(10000, 4);
  EXPECT_EQ(AddEntryFromMemory(w, L"x.txt", data.data(), static_cast<std::uint32_t>(data.size())), kZrSuccess);
  // A disk file given as input is read from its start, whatever its position and the
  // length given.
  TempDir temp;
  WriteFile(temp / "input.txt", "whole file");
  HANDLE input = CreateFileW((temp / "input.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  SetFilePointer(input, 6, nullptr, FILE_BEGIN);
  // The input stands at position 6 and the length given is 3, yet all ten bytes of "whole file"
  // are expected in the entry.
  EXPECT_EQ(AddEntryFromHandle(w, L"input.txt", input, 3), kZrSuccess);
  CloseHandle(input);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);
  // For a closed handle this function returns FILE_TYPE_UNKNOWN, so another answer shows that the
  // writer did not close it.
  EXPECT_NE(GetFileType(file), FILE_TYPE_UNKNOWN);  // still open
  // The handle was opened without sharing, so it has to go before the reader can open the same
  // file.
  CloseHandle(file);
  const auto entries = ReadArchiveFile(archive);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, data);
  EXPECT_EQ(entries[1].data, "whole file");
}

// The first failing call reports kZrWrite and the later ones kZrPreviousError, but closing returns
// the original kZrWrite. The writer leaves the handle open, so Pipe still closes the write end.
TEST(ZipWriter, AFailedWriteToAHandleSticks) {
  Pipe out;
  CloseHandle(out.read);  // nobody reads: every write fails
  out.read = nullptr;
  ArchiveHandle w = CreateArchiveOnHandle(out.write, nullptr);
  ASSERT_TRUE(w);
  EXPECT_EQ(AddEntryFromMemory(w, L"a.txt", "data", 4), kZrWrite);
  EXPECT_EQ(AddFolderEntry(w, L"b"), kZrPreviousError);
  EXPECT_EQ(AddEntryFromMemory(w, L"c.txt", "data", 4), kZrPreviousError);
  EXPECT_EQ(CloseArchiveWriter(w), kZrWrite);
}

// --- pipes ---------------------------------------------------------------------------------

TEST(ZipWriter, PipeOutputGetsDataDescriptorsAndPipeInputsWork) {
  Pipe out;
  // Draining has to start before anything is written; with nobody reading, the writer would block
  // as soon as the pipe was full.
  out.Drain();
  ArchiveHandle w = CreateArchiveOnHandle(out.write, nullptr);
  ASSERT_TRUE(w);
  const std::string text = Text(120000, 5);
  {
    Pipe in;
    in.Feed(text);
    // No length is given and a pipe cannot tell one, which is fine for a .txt entry because it is
    // deflated and its sizes follow the data.
    EXPECT_EQ(AddEntryFromHandle(w, L"from pipe.txt", in.read), kZrSuccess);
  }
  {
    Pipe in;  // a stored entry without a length from a pipe: refused unless empty
    in.Feed("not empty");
    // The refusal does not stick: later entries are added normally, and this one is missing from
    // the directory. The nine unread bytes fit into the pipe, so its thread can finish.
    EXPECT_EQ(AddEntryFromHandle(w, L"refused.zip", in.read), kZrNoChange);
  }
  {
    Pipe in;
    in.Feed("");
    EXPECT_EQ(AddEntryFromHandle(w, L"empty.zip", in.read), kZrSuccess);
  }
  {
    Pipe in;  // with its length announced it can be stored
    in.Feed("exactly this");
    // The length matches the 12 characters of the text, so the sizes are known before the stored
    // data is sent.
    EXPECT_EQ(AddEntryFromHandle(w, L"known.zip", in.read, 12), kZrSuccess);
  }
  const std::string memory = Text(5000, 6);
  EXPECT_EQ(AddEntryFromMemory(w, L"memory.txt", memory.data(), static_cast<std::uint32_t>(memory.size())),
            kZrSuccess);
  EXPECT_EQ(AddFolderEntry(w, L"dir"), kZrSuccess);
  // The order matters: closing the writer sends the directory, closing the write end then lets the
  // draining thread stop, and only after the join may the collected bytes be read.
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);
  out.CloseWriteEnd();
  out.worker.join();

  WriteFile(OutputFolder() / "pipe_archive.zip", out.drained);
  // Since the output cannot go back, bit 3 is expected in each local header, for the empty entry
  // and the folder as well.
  for (std::uint16_t f : LocalFlags(out.drained)) EXPECT_EQ(f & 8, 8);
  const auto entries =
      ReadArchive(OpenArchiveFromMemory(out.drained.data(), static_cast<std::uint32_t>(out.drained.size()), nullptr));
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, "from pipe.txt");
  EXPECT_EQ(entries[0].data, text);
  EXPECT_EQ(entries[0].info.size, text.size());
  EXPECT_EQ(entries[1].name, "empty.zip");
  EXPECT_EQ(entries[2].data, "exactly this");
  EXPECT_EQ(entries[3].data, memory);
  EXPECT_EQ(entries[4].name, "dir/");
  for (const auto& e : entries) EXPECT_EQ(e.result, kZrSuccess) << e.name;
}

// --- memory archives and results -------------------------------------------------------------

TEST(ZipWriter, MemoryArchivesAndTheirLimits) {
  // A block made by the writer.
  ArchiveHandle w = CreateArchiveInMemory(nullptr, 1 << 20, nullptr);
  ASSERT_TRUE(w);
  const std::string data = Text(30000, 7);
  EXPECT_EQ(AddEntryFromMemory(w, L"a.txt", data.data(), static_cast<std::uint32_t>(data.size())), kZrSuccess);
  void* address = nullptr;
  std::uint32_t length = 0;
  // Asking for the memory also ends the archive, so the next addition gets kZrEnded.
  EXPECT_EQ(GetArchiveMemory(w, &address, &length), kZrSuccess);
  ASSERT_TRUE(address);
  EXPECT_EQ(AddEntryFromMemory(w, L"late.txt", "x", 1), kZrEnded);
  // The block belongs to the writer here, so it is read before the writer is closed.
  const auto entries = ReadArchive(OpenArchiveFromMemory(address, length, nullptr));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].data, data);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);

  // A caller's block of 100 bytes takes 99: a stored entry of 52 header bytes and 47
  // bytes of data; one byte more fails, and the failure sticks.
  std::vector<unsigned char> block(100, 0xEE);
  w = CreateArchiveInMemory(block.data(), 100, nullptr);
  ASSERT_TRUE(w);
  EXPECT_EQ(AddEntryFromMemory(w, L"a.zip", std::string(47, 'x').data(), 47), kZrSuccess);
  // The entry takes 99 bytes; the last byte still has its fill value, so the writer stayed within
  // its limit.
  EXPECT_EQ(block[99], 0xEE);
  // The local header that does not fit fails as a write; the reason sticks.
  EXPECT_EQ(AddEntryFromMemory(w, L"b.zip", "y", 1), kZrWrite);
  EXPECT_EQ(AddFolderEntry(w, L"c"), kZrPreviousError);
  // The failed call has ended the archive all the same, which is why closing it afterwards reports
  // success and not the earlier error.
  EXPECT_EQ(GetArchiveMemory(w, &address, &length), kZrWrite);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);  // already ended
  EXPECT_EQ(CreateArchiveInMemory(block.data(), 0, nullptr), nullptr);
  char text[64];
  // kZrMostRecent stands for the result of the latest call, here the refused creation of an
  // archive with zero bytes.
  FormatWriterResult(kZrMostRecent, text, sizeof text);
  EXPECT_STREQ(text, "Caller: not enough space allocated for memory zipfile");
}

TEST(ZipWriter, HandleChecksAndResultTexts) {
  EXPECT_EQ(AddFolderEntry(nullptr, L"x"), kZrArgs);
  // Both outputs start with values other than zero, so the test can see that they are cleared even
  // when the handle is refused.
  void* address = &address;
  std::uint32_t length = 5;
  EXPECT_EQ(GetArchiveMemory(nullptr, &address, &length), kZrArgs);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(length, 0u);

  // The smallest archive there is: the end record alone, a 4-byte signature and 18 zero bytes,
  // which make 22 bytes and no entries.
  const std::string bytes = "PK\x05\x06" + std::string(18, '\0');
  ArchiveHandle reader = OpenArchiveFromMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), nullptr);
  ASSERT_TRUE(reader);
  EXPECT_EQ(AddEntryFromMemory(reader, L"x", "x", 1), kZrZipMode);
  // The writer's close function refuses a reader's handle and leaves it open, so it still has to
  // be closed with the reader's own function.
  EXPECT_EQ(CloseArchiveWriter(reader), kZrZipMode);
  EXPECT_EQ(GetArchiveEntry(nullptr, 0, nullptr), kZrArgs);
  CloseArchiveReader(reader);

  TempDir temp;
  ArchiveHandle w = CreateArchiveFile((temp / "f.zip").c_str(), nullptr);
  ASSERT_TRUE(w);
  EXPECT_EQ(AddEntryFromMemory(w, L"", "x", 1), kZrArgs);
  EXPECT_EQ(AddEntryFromMemory(w, L"x", nullptr, 1), kZrArgs);
  EXPECT_EQ(AddEntryFromHandle(w, L"x", INVALID_HANDLE_VALUE), kZrArgs);
  EXPECT_EQ(GetArchiveMemory(w, &address, &length), kZrNotMemoryZip);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);
  // The parent folder does not exist, so creation fails. This must be the last archive call before
  // the table, because its kZrMostRecent row expects the text of this failure.
  EXPECT_EQ(CreateArchiveFile((temp / "no" / "such" / "f.zip").c_str(), nullptr), nullptr);

  struct Case {
    ZipResult code;
    std::uint32_t size;
    const char* text;
    std::uint32_t length;
  } cases[] = {
      {kZrCorrupt, 10, "Zipfile i", 35},
      {kZrCorrupt, 64, "Zipfile is corrupt or not a zipfile", 35},
      {kZrPassword, 64, "unknown zip result code", 23},
      {0x3000000, 64, "unknown zip result code", 23},
      {kZrMostRecent, 64, "Couldn't create/open file", 25},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // The return value is the full length of the text even when the buffer cuts it. With 10 bytes,
    // "Zipfile i" takes nine and the closing zero one, but 35 is returned.
    EXPECT_EQ(FormatWriterResult(c.code, buffer, c.size), c.length);
    EXPECT_STREQ(buffer, c.text);
  }
  // Without a buffer the call only tells the length, not counting the closing zero.
  EXPECT_EQ(FormatWriterResult(kZrSuccess, nullptr, 0), 7u);
}

// --- a large entry and folder packing ---------------------------------------------------------

TEST(ZipWriter, SixtyFourMebibyteEntry) {
  TempDir temp;
  // Stretches of text and of random bytes, 64 KB each.
  const std::string text = Text(1 << 16, 8);
  std::string big;
  big.reserve(64u << 20);
  std::mt19937 rng(9);
  // Each round adds 128 KB, so 512 rounds give exactly 64 MB. The repeated text lies farther back
  // than deflate's 32 KB window, so it cannot be matched with the round before.
  while (big.size() < (64u << 20)) {
    big += text;
    std::string noise(1 << 16, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    big += noise;
  }
  WriteFile(temp / "big.bin", big);
  const fs::path archive = temp / "big.zip";
  ArchiveHandle w = CreateArchiveFile(archive.c_str(), nullptr);
  ASSERT_TRUE(w);
  EXPECT_EQ(AddEntryFromFile(w, L"big.bin", (temp / "big.bin").c_str()), kZrSuccess);
  EXPECT_EQ(CloseArchiveWriter(w), kZrSuccess);
  const auto entries = ReadArchiveFile(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].result, kZrSuccess);
  EXPECT_EQ(entries[0].info.size, big.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 64 MB.
  EXPECT_TRUE(entries[0].data == big);
}

TEST(ZipWriter, PackFolderPutsEverythingUnderTheFolderName) {
  TempDir temp;
  fs::create_directories(temp / "data" / "sub");
  WriteFile(temp / "data" / "x.txt", "x");
  WriteFile(temp / "data" / "sub" / "y.txt", Text(4000, 10));
  const fs::path archive = OutputFolder() / "packed" / "data.zip";
  // Removes what an earlier run left, so the packer has to make the archive's parent folder
  // itself.
  fs::remove_all(OutputFolder() / "packed");

  FolderPacker packer;
  // The trailing backslash must not change the root name, which is still expected to be "data".
  // The function returns 1 for success and 0 for failure.
  EXPECT_EQ(packer.PackFolder((temp / "data").wstring().append(L"\\").c_str(), archive.c_str()), 1);
  EXPECT_EQ(packer.RootName(), L"data");
  EXPECT_EQ(packer.LastResult(), kZrSuccess);
  std::set<std::string> names;
  for (const auto& e : ReadArchiveFile(archive)) {
    names.insert(e.name);
    if (e.name == "data/sub/y.txt") {
      EXPECT_EQ(e.data, Text(4000, 10));
    }
  }
  // A set ignores the order in which the folder was walked. The subfolder has an entry of its own,
  // while the root appears only as a prefix of the names.
  EXPECT_EQ(names, (std::set<std::string>{"data/x.txt", "data/sub/", "data/sub/y.txt"}));

  EXPECT_EQ(packer.PackFolder(L"", archive.c_str()), 0);
  EXPECT_EQ(packer.PackFolder((temp / "absent").c_str(), archive.c_str()), 0);
}

}  // namespace

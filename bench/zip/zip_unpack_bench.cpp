// Unpacking speed of the folder unpacker: for each archive given, the best of three
// rounds into a fresh folder, as MB/s of extracted data and files/s; beside it the best
// of three rounds of a plain Win32 loop that makes the same folders and files from data
// already in memory (what any unpacker must at least spend on the file system).
//   zip_unpack_bench.exe <work folder> <archive>...
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_unpacker.h"
#include "zip_reader.h"

namespace fs = std::filesystem;
using namespace vornis::zip;

namespace {

struct Item {
  std::wstring name;  // '\\' as separator
  bool folder = false;
  std::string data;
};

struct Contents {
  std::vector<Item> items;
  double bytes = 0;
  int files = 0;
};

// Every entry with its data, through the reader; empty when the archive cannot be read.
Contents ReadContents(const wchar_t* archive) {
  Contents c;
  ArchiveHandle h = OpenArchiveFromFile(archive, nullptr);
  if (!h) return c;
  ZipEntryInfo e;
  GetArchiveEntry(h, -1, &e);
  const int count = e.index;
  for (int i = 0; i < count; ++i) {
    if (GetArchiveEntry(h, i, &e) != kZrSuccess) continue;
    Item item;
    item.name = e.name;
    for (wchar_t& ch : item.name) {
      if (ch == L'/') ch = L'\\';
    }
    item.folder = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!item.folder) {
      item.data.resize(e.size);
      if (e.size > 0) ExtractEntryToMemory(h, i, item.data.data(), e.size);
      c.bytes += e.size;
      ++c.files;
    }
    c.items.push_back(std::move(item));
  }
  CloseArchiveReader(h);
  return c;
}

// Creates the folders of `relative` below `target` that are not there yet.
void MakeFolders(const std::wstring& target, const std::wstring& relative) {
  for (std::size_t at = relative.find(L'\\'); at != std::wstring::npos;
       at = relative.find(L'\\', at + 1)) {
    const std::wstring folder = target + relative.substr(0, at);
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
      CreateDirectoryW(folder.c_str(), nullptr);
  }
}

bool PlainLoop(const Contents& contents, const fs::path& targetFolder) {
  const std::wstring target = targetFolder.wstring() + L'\\';
  CreateDirectoryW(targetFolder.c_str(), nullptr);
  for (const Item& item : contents.items) {
    MakeFolders(target, item.name);
    if (item.folder) continue;
    HANDLE file = CreateFileW((target + item.name).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = item.data.empty() ||
                    WriteFile(file, item.data.data(), static_cast<DWORD>(item.data.size()),
                              &written, nullptr);
    CloseHandle(file);
    if (!ok) return false;
  }
  return true;
}

template <typename Run>
double BestOfThree(const fs::path& work, const wchar_t* label, Run run) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    const fs::path target = work / (label + std::to_wstring(round));
    std::error_code ignored;
    fs::remove_all(target, ignored);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(target);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(target, ignored);
    if (!ok) return -1;
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zip_unpack_bench <work folder> <archive>...\n");
    return 2;
  }
  const fs::path work = argv[1];
  for (int a = 2; a < argc; ++a) {
    const auto listStart = std::chrono::steady_clock::now();
    const Contents contents = ReadContents(argv[a]);
    const double reading =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - listStart).count();
    ZipResult failure = kZrSuccess;
    const double unpacking = BestOfThree(work, L"unpack-", [&](const fs::path& target) {
      FolderUnpacker unpacker;
      const int ok = unpacker.UnpackArchive(argv[a], target.c_str());
      failure = unpacker.LastResult();
      return ok == 1;
    });
    if (unpacking < 0) {
      std::fprintf(stderr, "unpacking failed: 0x%x\n", failure);
      return 1;
    }
    const double plain =
        BestOfThree(work, L"plain-", [&](const fs::path& target) { return PlainLoop(contents, target); });
    if (plain < 0) {
      std::fprintf(stderr, "the plain loop failed\n");
      return 1;
    }
    std::printf("%-24ls %6d files %9.1f MB  %7.3f s  %8.1f MB/s  %8.0f files/s"
                "  plain loop %.3f s (x%.2f)  (reading all into memory: %.3f s)\n",
                fs::path(argv[a]).filename().c_str(), contents.files, contents.bytes / 1e6,
                unpacking, contents.bytes / 1e6 / unpacking, contents.files / unpacking, plain,
                unpacking / plain, reading);
  }
  return 0;
}

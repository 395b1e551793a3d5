// Unpacking speed of the folder unpacker: for each archive given, the best of three
// rounds into a fresh folder, as MB/s of extracted data and files/s.
//   zip_unpack_bench.exe <work folder> <archive>...
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "folder_unpacker.h"
#include "zip_reader.h"

namespace fs = std::filesystem;
using namespace vornis::zip;

namespace {

struct Totals {
  double bytes = 0;
  int files = 0;
};

Totals Count(const wchar_t* archive) {
  Totals t;
  ArchiveHandle h = OpenArchiveFromFile(archive, nullptr);
  if (!h) return t;
  ZipEntryInfo e;
  GetArchiveEntry(h, -1, &e);
  const int count = e.index;
  for (int i = 0; i < count; ++i) {
    if (GetArchiveEntry(h, i, &e) != kZrSuccess) continue;
    if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    t.bytes += e.size;
    ++t.files;
  }
  CloseArchiveReader(h);
  return t;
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
    const Totals totals = Count(argv[a]);
    const double listing =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - listStart).count();
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
      const fs::path target = work / (L"unpack-" + std::to_wstring(round));
      std::error_code ignored;
      fs::remove_all(target, ignored);
      FolderUnpacker unpacker;
      const auto start = std::chrono::steady_clock::now();
      const int ok = unpacker.UnpackArchive(argv[a], target.c_str());
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!ok) {
        std::fprintf(stderr, "unpacking failed: 0x%x\n", unpacker.LastResult());
        return 1;
      }
      if (s < best) best = s;
      fs::remove_all(target, ignored);
    }
    std::printf("%-24ls %6d files %9.1f MB  %7.3f s  %8.1f MB/s  %8.0f files/s"
                "  (reading the records alone: %.3f s)\n",
                fs::path(argv[a]).filename().c_str(), totals.files, totals.bytes / 1e6, best,
                totals.bytes / 1e6 / best, totals.files / best, listing);
  }
  return 0;
}

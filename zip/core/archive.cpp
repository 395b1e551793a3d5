#include "core/archive.h"

#include <algorithm>
#include <vector>

namespace vornis::zip {

std::int64_t FindEndRecord(SourceStream& stream) {
  const std::uint64_t size = stream.Size();
  const std::uint64_t span = std::min(size, kEndRecordSearch);
  if (span < 22) return -1;
  std::vector<unsigned char> tail(static_cast<std::size_t>(span));
  if (!stream.ReadExact(size - span, tail.data(), tail.size())) return -1;
  for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) {
      return static_cast<std::int64_t>(size - span + i);
    }
  }
  return -1;
}

std::unique_ptr<ZipArchive> ZipArchive::Open(std::unique_ptr<SourceStream> stream,
                                             ZipResult* result) {
  *result = kZrNoFile;
  // minizip looks back only 65535 bytes, which misses a record followed by the largest
  // comment; cutting the comment off shows it the record at the very end.
  const std::int64_t end = FindEndRecord(*stream);
  if (end < 0) return nullptr;
  stream->Clip(static_cast<std::uint64_t>(end) + 22);

  std::unique_ptr<ZipArchive> archive(new ZipArchive());
  if (end == 0) {
    // minizip takes a record at offset 0 for none at all; such an archive can only be
    // one without entries.
    unsigned char record[22];
    if (!stream->ReadExact(0, record, sizeof record)) return nullptr;
    for (int i = 8; i < 20; ++i) {
      if (record[i] != 0) return nullptr;
    }
    archive->stream_ = std::move(stream);
    *result = kZrSuccess;
    return archive;
  }
  archive->stream_ = std::move(stream);
  zlib_filefunc64_def functions = archive->stream_->FileFunctions();
  archive->file_ = unzOpen2_64(archive->stream_.get(), &functions);
  if (!archive->file_) return nullptr;
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(archive->file_, &info) != UNZ_OK) return nullptr;
  // Entry indexes are signed 32-bit.
  if (info.number_entry > 0x7fffffff) return nullptr;
  archive->count_ = info.number_entry;
  *result = kZrSuccess;
  return archive;
}

ZipArchive::~ZipArchive() {
  if (file_) {
    CloseData();
    unzClose(file_);
  }
}

bool ZipArchive::MoveTo(int index) {
  if (index < current_ || current_ < 0) {
    current_ = -1;
    if (unzGoToFirstFile(file_) != UNZ_OK) return false;
    current_ = 0;
  }
  while (current_ < index) {
    if (unzGoToNextFile(file_) != UNZ_OK) {
      current_ = -1;
      return false;
    }
    ++current_;
  }
  return true;
}

ZipResult ZipArchive::ReadRecord(int index, EntryRecord* out) {
  if (!file_) return kZrCorrupt;
  CloseData();
  if (!MoveTo(index)) return kZrCorrupt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(file_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return kZrCorrupt;
  out->rawName.assign(info.size_filename, '\0');
  if (info.size_filename > 0 &&
      unzGetCurrentFileInfo64(file_, nullptr, out->rawName.data(), info.size_filename,
                              nullptr, 0, nullptr, 0) != UNZ_OK)
    return kZrCorrupt;
  out->versionMadeBy = static_cast<std::uint32_t>(info.version);
  out->flags = static_cast<std::uint32_t>(info.flag);
  out->method = static_cast<std::uint32_t>(info.compression_method);
  out->dosDateTime = static_cast<std::uint32_t>(info.dosDate);
  out->crc = static_cast<std::uint32_t>(info.crc);
  out->compressedSize = info.compressed_size;
  out->size = info.uncompressed_size;
  out->externalAttributes = static_cast<std::uint32_t>(info.external_fa);

  // Opening the data raw makes minizip compare the local header with the central one.
  if (!OpenData()) return stream_->Failed() ? kZrRead : kZrCorrupt;
  if (out->method != 0 && out->method != Z_DEFLATED) {
    CloseData();
    return kZrCorrupt;
  }
  // minizip's own reading of the local extra field forgets bytes in front of the
  // archive; it lies right before the data, whose position minizip gets right.
  const int extraLength = unzGetLocalExtrafield(file_, nullptr, 0);
  const std::uint64_t dataAt = unzGetCurrentFileZStreamPos64(file_);
  ZipResult result = kZrSuccess;
  if (extraLength < 0 || dataAt < static_cast<std::uint64_t>(extraLength)) {
    result = kZrRead;
  } else {
    out->localExtra.assign(static_cast<std::size_t>(extraLength), 0);
    if (!stream_->ReadExact(dataAt - static_cast<std::uint64_t>(extraLength),
                            out->localExtra.data(), out->localExtra.size()))
      result = kZrRead;
  }
  CloseData();
  return result;
}

bool ZipArchive::Select(int index) {
  if (!file_) return false;
  if (index == current_) return true;
  CloseData();
  return MoveTo(index);
}

// An entry open for reading stays open through a search: minizip keeps its reading
// state apart from the walk and restores the walk when the name is not found.
ZipResult ZipArchive::Locate(const std::string& name, bool ignoreCase, int* index) {
  if (!file_) return kZrNotFound;
  if (name.size() > 255 || unzLocateFile(file_, name.c_str(), ignoreCase ? 2 : 1) != UNZ_OK)
    return kZrNotFound;
  unz64_file_pos pos{};
  if (unzGetFilePos64(file_, &pos) != UNZ_OK) {
    current_ = -1;
    return kZrCorrupt;
  }
  current_ = static_cast<int>(pos.num_of_file);
  *index = current_;
  return kZrSuccess;
}

bool ZipArchive::OpenData() {
  if (!file_) return false;
  CloseData();
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(file_, &method, &level, 1) != UNZ_OK) return false;
  dataOpen_ = true;
  return true;
}

void ZipArchive::CloseData() {
  if (dataOpen_) unzCloseCurrentFile(file_);
  dataOpen_ = false;
}

}  // namespace vornis::zip

// The Windows side of the archive writer's input and output: file handles as sink and
// source, entry facts from a file, times, and the random bytes of encryption headers.
#pragma once

#include <windows.h>

#include <string>

#include "core/writer_core.h"

namespace vornis::zip {

// Whether the handle is a disk file whose position can be asked for (a pipe's cannot
// be used, even where the system answers).
bool IsRepositionable(HANDLE file, std::uint64_t* position);

// Output through a file handle; the archive starts at `start` in the file.
class HandleArchiveSink final : public ArchiveSink {
 public:
  HandleArchiveSink(HANDLE file, std::uint64_t start, bool seekable) : file_(file), start_(start), seekable_(seekable) {}
  ZipResult Write(const unsigned char* data, std::size_t n) override;
  bool CanSeek() const override { return seekable_; }
  bool SeekTo(std::uint64_t offset) override;

 private:
  HANDLE file_;
  std::uint64_t start_;
  bool seekable_;
};

// Input from a file handle (a pipe's end counts as the end of the data).
class HandleEntrySource final : public EntrySource {
 public:
  explicit HandleEntrySource(HANDLE file) : file_(file) {}
  long Read(unsigned char* buffer, std::size_t n) override;

 private:
  HANDLE file_;
};

class MemoryBlockSource final : public EntrySource {
 public:
  MemoryBlockSource(const void* data, std::size_t length)
      : data_(static_cast<const unsigned char*>(data)), length_(length) {}
  long Read(unsigned char* buffer, std::size_t n) override;

 private:
  const unsigned char* data_;
  std::size_t length_;
  std::size_t position_ = 0;
};

// Facts of an input without attributes of its own: a plain file made now.
EntryFacts FactsOfNow(bool folder, std::int64_t anticipatedSize);
// Facts of a disk file: attributes, times and size; false when they cannot be read.
bool FactsOfFile(HANDLE file, EntryFacts* facts);

// Unpredictable bytes from the system's generator.
void SystemRandom(unsigned char* buffer, std::size_t n);

// UTF-8 form of a UTF-16 text.
std::string ToUtf8(const wchar_t* text);

}  // namespace vornis::zip

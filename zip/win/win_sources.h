// Byte sources over Windows file handles.
#pragma once

#include <windows.h>

#include "core/byte_source.h"

namespace vornis::zip {

// Reads through a handle at explicit offsets. An owned handle is closed with the
// source; a caller's handle is left open.
class HandleSource final : public ByteSource {
 public:
  HandleSource(HANDLE file, bool owned);
  ~HandleSource() override;
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override;

 private:
  HANDLE file_;
  bool owned_;
  std::uint64_t size_ = 0;
};

}  // namespace vornis::zip

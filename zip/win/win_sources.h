// Byte sources over Windows file handles.
#pragma once

#include <windows.h>

#include "core/byte_source.h"
#include "vornis/unique_resource.h"

namespace vornis::zip {

// Reads through a handle at explicit offsets.
class HandleSource final : public ByteSource {
 public:
  // Over a caller's handle, which is left open.
  explicit HandleSource(HANDLE file);
  // Over a handle of its own, closed with the source.
  explicit HandleSource(UniqueHandle file);

  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override;

 private:
  UniqueHandle owned_;
  HANDLE file_;
  std::uint64_t size_ = 0;
};

}  // namespace vornis::zip

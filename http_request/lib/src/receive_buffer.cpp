#include "http_request/http_request.h"

#include <new>

namespace inner {

namespace {

// An announced length is only a hint from the peer: reserving more than this up front
// would let one header line claim any amount of memory.
constexpr uint64_t kMaxReserve = 512ull << 20;

class ScopedLock {
 public:
  explicit ScopedLock(FCAutoCSec& section) : section_(section) { section_.Lock(); }
  ~ScopedLock() { section_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  FCAutoCSec& section_;
};

}  // namespace

bool CReceiveBuffer::Append(const char* bytes, uint32_t count) {
  ScopedLock lock(*this);
  try {
    bytes_.append(bytes, count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  received_.fetch_add(count);
  return true;
}

void CReceiveBuffer::Reserve(uint64_t bytes) {
  if (bytes == 0 || bytes > kMaxReserve) return;
  ScopedLock lock(*this);
  try {
    bytes_.reserve(bytes_.size() + static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
  }
}

void CReceiveBuffer::Take(std::string& out) {
  out.clear();
  ScopedLock lock(*this);
  out.swap(bytes_);
}

}  // namespace inner

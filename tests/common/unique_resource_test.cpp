/*
 * Checks the owning wrappers for handles and local memory through moves, reset, release and put.
 * Whether a handle was closed is asked of Windows through IsOpen, not of the wrapper, so raw
 * copies are kept beside the owners.
 */
#include <vornis/unique_resource.h>

#include <gtest/gtest.h>

namespace {

// Tells about the value, not the object: a closed handle's value can be reused by a later one.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != 0;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueResource, ClosesExactlyOnceWhateverPathTheOwnerTakes) {
  HANDLE raw = NewEvent();
  { vornis::UniqueHandle owner(raw); }
  EXPECT_FALSE(IsOpen(raw)) << "destruction";

  raw = NewEvent();
  vornis::UniqueHandle first(raw);
  vornis::UniqueHandle second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_TRUE(IsOpen(raw)) << "a move hands over, it does not close";
  // The new event exists before reset closes the old one, so it cannot take over the value checked
  // next.
  second.reset(NewEvent());
  EXPECT_FALSE(IsOpen(raw)) << "reset gives the old one back";

  HANDLE kept = second.release();
  EXPECT_FALSE(second);
  EXPECT_TRUE(IsOpen(kept)) << "release gives up ownership";
  CloseHandle(kept);
}

TEST(UniqueResource, EitherFailureValueMeansNone) {
  EXPECT_FALSE(vornis::UniqueHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(vornis::UniqueHandle(nullptr));
  EXPECT_FALSE(vornis::UniqueFindHandle());
  // An empty find handle holds INVALID_HANDLE_VALUE, not null, as FindFirstFile reports failure
  // that way.
  EXPECT_EQ(vornis::UniqueFindHandle().get(), INVALID_HANDLE_VALUE);
}

TEST(UniqueResource, PutGivesBackWhatWasOwnedBeforeTakingANewOne) {
  HANDLE raw = NewEvent();
  vornis::UniqueHandle owner(raw);
  *owner.put() = NewEvent();
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_TRUE(owner);
}

TEST(UniqueResource, SecretMemoryTravelsWithItsSize) {
  auto* bytes = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 8));
  ASSERT_NE(bytes, nullptr);
  vornis::UniqueSecretLocalMemory secret(bytes, 8);
  vornis::UniqueSecretLocalMemory moved(std::move(secret));
  EXPECT_FALSE(secret);
  EXPECT_EQ(secret.size(), 0u);
  EXPECT_EQ(moved.data(), bytes);
  // moved owns the block now and gives it back at the end of the test, so there is no LocalFree
  // here.
  EXPECT_EQ(moved.size(), 8u) << "the wipe on reset covers the whole block";
}

}  // namespace

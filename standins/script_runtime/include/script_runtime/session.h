// Stand-in for the script run-time's native extension interface.
//
// The run-time hands every extension factory and every method call a session, and
// every method call a call information record. The extension reads its arguments,
// sets its results, converts strings, blobs and arrays, and calls back into script
// code only through the operations declared here. The real run-time's header is not
// available on this machine; this one is written from what the extension relies on,
// under names of our own. All text is multi-byte text in the system code page.
//
// Handles are opaque: only the session that made them knows what they point at.
#pragma once

#include <cstdint>

namespace rt {

struct ClassTag;
struct ObjectTag;
struct StringTag;
struct BlobTag;
struct ArrayTag;
struct GroupTag;

using ClassHandle = ClassTag*;    // a script class
using ObjectHandle = ObjectTag*;  // a script-side object
using StringHandle = StringTag*;  // a run-time string (null: a null string)
using BlobHandle = BlobTag*;      // a run-time blob (null: a null blob)
using ArrayHandle = ArrayTag*;    // a run-time array
using GroupHandle = GroupTag*;    // a group of classes

using MethodId = std::uint16_t;
constexpr MethodId kNoMethod = 0xFFFF;  // method id lookup found nothing

enum MethodKind : int { kFunction = 0, kEvent = 1 };

// Result of the session operations that report one; 0 is success.
using Result = std::int32_t;
constexpr Result kOk = 0;

// One argument or return value. Getters read what the script passed; setters change
// what the script sees (for a by-reference argument, after the call).
class Value {
 public:
  virtual std::int16_t GetInt() = 0;
  virtual std::int32_t GetLong() = 0;
  virtual std::uint32_t GetUlong() = 0;
  virtual StringHandle GetString() = 0;  // null for a null string
  virtual ObjectHandle GetObject() = 0;
  virtual ArrayHandle GetArray() = 0;
  virtual BlobHandle GetBlob() = 0;      // null for a null blob

  virtual Result SetInt(std::int16_t value) = 0;
  virtual Result SetLong(std::int32_t value) = 0;
  virtual Result SetUlong(std::uint32_t value) = 0;
  virtual Result SetString(StringHandle value) = 0;
  virtual Result SetStringText(const char* text) = 0;  // copied
  virtual Result SetBlob(BlobHandle value) = 0;

 protected:
  ~Value() = default;
};

class Arguments {
 public:
  virtual int Count() = 0;
  virtual Value* Item(int index) = 0;  // 0-based; null when out of range

 protected:
  ~Arguments() = default;
};

// Call information record. For a call into the extension the run-time fills it; for a
// call into script code the extension owns the record and the session's
// PrepareCall/ReleaseCall fill and empty it.
struct CallInfo {
  Arguments* args = nullptr;
  Value* returnValue = nullptr;
  ClassHandle returnClass = nullptr;
};

// The session, operations in interface order.
class Session {
 public:
  virtual ClassHandle ClassOf(ObjectHandle object) = 0;  // null when none
  virtual GroupHandle SystemGroup() = 0;
  // kind: kFunction or kEvent; signature may be empty (name alone then decides).
  virtual MethodId FindMethod(ClassHandle cls, const char* name, MethodKind kind,
                              const char* signature, bool publicOnly) = 0;
  virtual Result PrepareCall(ClassHandle cls, MethodId method, CallInfo* call) = 0;
  virtual void ReleaseCall(CallInfo* call) = 0;
  virtual Result InvokeClassFunction(ClassHandle cls, MethodId method, CallInfo* call) = 0;
  virtual Result InvokeObjectFunction(ObjectHandle object, MethodId method, CallInfo* call) = 0;
  virtual Result TriggerEvent(ObjectHandle object, MethodId method, CallInfo* call) = 0;
  virtual ClassHandle FindClass(GroupHandle group, const char* name) = 0;
  virtual std::uint32_t ArrayLength(ArrayHandle array) = 0;
  // index: a one-element index array, counted from 1. *isNull tells a null item.
  virtual StringHandle StringArrayItem(ArrayHandle array, const std::int32_t* index,
                                       bool* isNull) = 0;
  virtual StringHandle NewString(const char* text) = 0;
  virtual const char* StringText(StringHandle string) = 0;  // valid during the call
  virtual BlobHandle NewBlob(const void* data, std::uint32_t length) = 0;  // copies
  virtual std::uint32_t BlobLength(BlobHandle blob) = 0;
  virtual void* BlobData(BlobHandle blob) = 0;
  virtual void ProcessPendingMessage() = 0;

 protected:
  ~Session() = default;
};

}  // namespace rt

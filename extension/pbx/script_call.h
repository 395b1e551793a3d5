// The one way the script-facing classes read a script call and answer it, and the
// method table that gives each class its dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "script_runtime/extension_object.h"

namespace vornis::script {

// A blob argument's bytes, valid during the call; a null blob has none.
struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

// The arguments and return value of one call into the extension. A read never fails:
// an argument that the call does not carry, or a null value, reads as 0, the empty
// text, no bytes, no object. A write to an argument or return value that the call
// does not carry is dropped.
class Call {
 public:
  Call(rt::Session* session, rt::CallInfo* call) : session_(session), call_(call) {}

  rt::Session* session() const { return session_; }

  // The call carries at least count arguments.
  bool Has(int count) const;
  bool HasReturnValue() const { return call_ && call_->returnValue; }

  std::string Text(int index) const;
  std::int16_t Int(int index) const;
  std::int32_t Long(int index) const;
  std::uint32_t Ulong(int index) const;
  rt::ObjectHandle Object(int index) const;
  Bytes Blob(int index) const;
  // A string array's items 1..count in order; a null item reads as the empty text.
  std::vector<std::string> Strings(int index) const;
  // Window handles keep their meaning in 32 bits: a script passes them as a long or a
  // ulong, and a 64-bit process sign-extends them.
  HWND WindowFromLong(int index) const;
  HWND WindowFromUlong(int index) const;

  // By-reference arguments.
  void SetText(int index, const std::string& text) const;
  void SetLong(int index, std::int32_t value) const;
  void SetString(int index, rt::StringHandle string) const;
  // The run-time copies the bytes.
  void SetBlob(int index, const void* data, std::size_t length) const;

  // The return value; what setting it gave, or kNoReturnValue when the call has none.
  static constexpr rt::Result kNoReturnValue = -1;
  rt::Result ReturnLong(std::int32_t value) const;
  rt::Result ReturnInt(std::int16_t value) const;
  rt::Result ReturnText(const char* text) const;
  rt::Result ReturnText(const std::string& text) const { return ReturnText(text.c_str()); }

 private:
  rt::Value* Item(int index) const;

  rt::Session* session_;
  rt::CallInfo* call_;
};

// One call from the extension into script code, in the run-time's order: the method
// found by name (public ones only), the call information prepared, the arguments set,
// invoked or triggered, the result read. The information is released when this ends,
// also when the script destroyed the extension object meanwhile: nothing of that
// object is kept here.
class ScriptInvocation {
 public:
  // An empty signature lets the name alone decide.
  ScriptInvocation(rt::Session* session, rt::ClassHandle cls, const char* name,
                   rt::MethodKind kind, const char* signature);
  ~ScriptInvocation();
  ScriptInvocation(const ScriptInvocation&) = delete;
  ScriptInvocation& operator=(const ScriptInvocation&) = delete;

  // False when the class has no such method or the call could not be prepared; then
  // nothing else may be used.
  bool ready() const { return prepared_; }
  rt::Value* Argument(int index) const { return info_.args->Item(index); }
  rt::Value* Result() const { return info_.returnValue; }

  rt::Result InvokeClassFunction();
  rt::Result InvokeObjectFunction(rt::ObjectHandle object);
  rt::Result TriggerEvent(rt::ObjectHandle object);

 private:
  rt::Session* session_;
  rt::ClassHandle class_;
  rt::MethodId method_ = rt::kNoMethod;
  rt::CallInfo info_;
  bool prepared_ = false;
};

// One row of a class's method table: the method as its line in the class catalogue
// declares it (the row's position is the method index) and what runs it. A row
// without a function is a method that the script implements; the extension only
// calls it by name.
template <class Function>
struct Method {
  const char* name;
  int argumentCount;
  Function run;
};

// The row that runs a method index; null for an index that the class does not have
// and for a method that the script implements.
template <class Function, std::size_t N>
const Method<Function>* Find(const Method<Function> (&table)[N], std::uint16_t index) {
  return index < N && table[index].run ? &table[index] : nullptr;
}

// A method table as the class catalogue must declare it, for checking the two against
// each other.
struct Signature {
  std::string name;
  int argumentCount;
  bool operator==(const Signature&) const = default;
};

template <class Function, std::size_t N>
std::vector<Signature> SignaturesOf(const Method<Function> (&table)[N]) {
  std::vector<Signature> signatures;
  for (const Method<Function>& method : table)
    signatures.push_back({method.name, method.argumentCount});
  return signatures;
}

}  // namespace vornis::script

/*
 * Gives native methods their script arguments and return value, and prepares calls the other way,
 * from native code into script. The argument accessors all go through Item, so a missing argument
 * reads as null, zero or empty, and a write to it is dropped. ScriptInvocation finds and prepares
 * its method on construction; the caller then fills the arguments, invokes and reads the result
 * before the destructor releases the call.
 */
#include "script_call.h"

namespace vornis::script {

// Has takes a count and index starts at zero, so index 2 needs at least 3 arguments.
rt::Value* Call::Item(int index) const {
  return Has(index + 1) ? call_->args->Item(index) : nullptr;
}

bool Call::Has(int count) const {
  return call_ && call_->args && call_->args->Count() >= count;
}

std::string Call::Text(int index) const {
  rt::Value* value = Item(index);
  const rt::StringHandle string = value ? value->GetString() : nullptr;
  const char* text = string ? session_->StringText(string) : nullptr;
  return text ? text : "";
}

std::int16_t Call::Int(int index) const {
  rt::Value* value = Item(index);
  return value ? value->GetInt() : 0;
}

std::int32_t Call::Long(int index) const {
  rt::Value* value = Item(index);
  return value ? value->GetLong() : 0;
}

std::uint32_t Call::Ulong(int index) const {
  rt::Value* value = Item(index);
  return value ? value->GetUlong() : 0;
}

rt::ObjectHandle Call::Object(int index) const {
  rt::Value* value = Item(index);
  return value ? value->GetObject() : nullptr;
}

// No copy is made here: the pointer is the run-time's own, usable only while the blob's data stays
// in place.
Bytes Call::Blob(int index) const {
  rt::Value* value = Item(index);
  const rt::BlobHandle blob = value ? value->GetBlob() : nullptr;
  if (!blob) return {};
  return {static_cast<const std::uint8_t*>(session_->BlobData(blob)), session_->BlobLength(blob)};
}

std::vector<std::string> Call::Strings(int index) const {
  rt::Value* value = Item(index);
  const rt::ArrayHandle array = value ? value->GetArray() : nullptr;
  std::vector<std::string> items;
  if (!array) return items;
  const std::uint32_t count = session_->ArrayLength(array);
  items.reserve(count);
  // Script arrays are read from position 1: a count of 3 reads 1, 2 and 3 into items 0 to 2. A
  // null item becomes an empty string, so later items keep their places.
  for (std::uint32_t i = 1; i <= count; ++i) {
    const auto position = static_cast<std::int32_t>(i);
    bool isNull = false;
    const rt::StringHandle item = session_->StringArrayItem(array, &position, &isNull);
    const char* text = (isNull || !item) ? nullptr : session_->StringText(item);
    items.emplace_back(text ? text : "");
  }
  return items;
}

HWND Call::WindowFromLong(int index) const {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(Long(index)));
}

// The signed step matters in a 64-bit process, where handles are sign-extended from 32 bits:
// 0x80000010 becomes 0xFFFFFFFF80000010, while widening the unsigned value would leave the upper
// half zero.
HWND Call::WindowFromUlong(int index) const {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(static_cast<std::int32_t>(Ulong(index))));
}

void Call::SetText(int index, const std::string& text) const {
  if (rt::Value* value = Item(index)) value->SetStringText(text.c_str());
}

void Call::SetLong(int index, std::int32_t number) const {
  if (rt::Value* value = Item(index)) value->SetLong(number);
}

void Call::SetString(int index, rt::StringHandle string) const {
  if (rt::Value* value = Item(index)) value->SetString(string);
}

void Call::SetBlob(int index, const void* data, std::size_t length) const {
  if (rt::Value* value = Item(index))
    value->SetBlob(session_->NewBlob(data, static_cast<std::uint32_t>(length)));
}

rt::Result Call::ReturnLong(std::int32_t number) const {
  return HasReturnValue() ? call_->returnValue->SetLong(number) : kNoReturnValue;
}

rt::Result Call::ReturnInt(std::int16_t number) const {
  return HasReturnValue() ? call_->returnValue->SetInt(number) : kNoReturnValue;
}

rt::Result Call::ReturnText(const char* text) const {
  return HasReturnValue() ? call_->returnValue->SetStringText(text) : kNoReturnValue;
}

ScriptInvocation::ScriptInvocation(rt::Session* session, rt::ClassHandle cls, const char* name,
                                   rt::MethodKind kind, const char* signature)
    : session_(session), class_(cls) {
  method_ = session_->FindMethod(class_, name, kind, signature, true);
  // PrepareCall runs only for a method that was found, and prepared_ records its success, so the
  // destructor never releases a call that was not prepared.
  prepared_ = method_ != rt::kNoMethod && session_->PrepareCall(class_, method_, &info_) == rt::kOk;
}

ScriptInvocation::~ScriptInvocation() {
  if (prepared_) session_->ReleaseCall(&info_);
}

rt::Result ScriptInvocation::InvokeClassFunction() {
  return session_->InvokeClassFunction(class_, method_, &info_);
}

rt::Result ScriptInvocation::InvokeObjectFunction(rt::ObjectHandle object) {
  return session_->InvokeObjectFunction(object, method_, &info_);
}

rt::Result ScriptInvocation::TriggerEvent(rt::ObjectHandle object) {
  return session_->TriggerEvent(object, method_, &info_);
}

}  // namespace vornis::script

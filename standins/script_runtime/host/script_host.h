// The test host: our stand-in for the script run-time in the tests.
//
// It implements the run-time's session over plain C++ storage (strings in the system
// code page, blobs that copy, string arrays with 1-based items and null flags), lets a
// test declare script classes whose functions and events are C++ callables, loads the
// extension library by file name the way the run-time does, and calls the extension
// objects' methods with argument lists built in the test.
//
// Everything the host hands out lives as long as the host. The host is meant for the
// thread that runs the "script"; a lock keeps its storage sound if a worker thread of
// the extension calls it anyway.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "script_runtime/extension_object.h"
#include "script_runtime/session.h"

namespace script_host {

class Host;

class HostValue final : public rt::Value {
 public:
  enum class Kind { Null, Int, Long, Ulong, String, Object, Array, Blob };

  explicit HostValue(Host& host) : host_(&host) {}

  // What the extension reads and writes.
  std::int16_t GetInt() override;
  std::int32_t GetLong() override;
  std::uint32_t GetUlong() override;
  rt::StringHandle GetString() override;
  rt::ObjectHandle GetObject() override;
  rt::ArrayHandle GetArray() override;
  rt::BlobHandle GetBlob() override;
  rt::Result SetInt(std::int16_t value) override;
  rt::Result SetLong(std::int32_t value) override;
  rt::Result SetUlong(std::uint32_t value) override;
  rt::Result SetString(rt::StringHandle value) override;
  rt::Result SetStringText(const char* text) override;
  rt::Result SetBlob(rt::BlobHandle value) override;

  // What a test reads.
  Kind kind() const { return kind_; }
  bool IsNull() const;  // a null value, string or blob
  std::int16_t Int() const { return static_cast<std::int16_t>(number_); }
  std::int32_t Long() const { return static_cast<std::int32_t>(number_); }
  std::uint32_t Ulong() const { return static_cast<std::uint32_t>(number_); }
  std::string Text() const;                // "" for a null string
  std::vector<std::uint8_t> Bytes() const;  // empty for a null blob
  rt::ObjectHandle Object() const { return object_; }
  rt::ArrayHandle Array() const { return array_; }

  // How a test or the host fills it.
  void SetNull() { *this = HostValue(*host_); }
  void AssignNumber(Kind kind, std::int64_t value);
  void AssignString(rt::StringHandle value);
  void AssignBlob(rt::BlobHandle value);
  void AssignObject(rt::ObjectHandle value);
  void AssignArray(rt::ArrayHandle value);

 private:
  Host* host_;
  Kind kind_ = Kind::Null;
  std::int64_t number_ = 0;
  rt::StringHandle string_ = nullptr;
  rt::BlobHandle blob_ = nullptr;
  rt::ObjectHandle object_ = nullptr;
  rt::ArrayHandle array_ = nullptr;
};

// An argument as a test writes it: Arg::Long(5), Arg::Text("x"), Arg::Bytes({1, 2}),
// Arg::Strings({"a", std::nullopt}), Arg::Null() for a null value of any type.
struct Arg {
  HostValue::Kind kind = HostValue::Kind::Null;
  std::int64_t number = 0;
  std::optional<std::string> text;                     // String (nullopt: null string)
  std::optional<std::vector<std::uint8_t>> bytes;      // Blob (nullopt: null blob)
  std::vector<std::optional<std::string>> strings;     // Array of strings
  rt::ObjectHandle object = nullptr;                   // Object
  rt::ArrayHandle array = nullptr;                     // an existing array

  static Arg Null() { return {}; }
  static Arg Int(std::int16_t v) { return Number(HostValue::Kind::Int, v); }
  static Arg Long(std::int32_t v) { return Number(HostValue::Kind::Long, v); }
  static Arg Ulong(std::uint32_t v) { return Number(HostValue::Kind::Ulong, v); }
  static Arg Text(std::string v);
  static Arg NullText();
  static Arg Bytes(std::vector<std::uint8_t> v);
  static Arg NullBytes();
  static Arg Strings(std::vector<std::optional<std::string>> v);
  static Arg ObjectRef(rt::ObjectHandle o);

 private:
  static Arg Number(HostValue::Kind kind, std::int64_t v);
};

// The arguments and return value of one call, either way.
class HostCall final : public rt::Arguments {
 public:
  explicit HostCall(Host& host, int count);

  int Count() override { return static_cast<int>(args_.size()); }
  rt::Value* Item(int index) override;

  HostValue& arg(int index) { return *args_.at(static_cast<std::size_t>(index)); }
  HostValue& result() { return *result_; }
  rt::ObjectHandle object = nullptr;  // the script object a function or event runs on
  rt::CallInfo info;                  // points at this call's arguments and result

 private:
  std::vector<std::unique_ptr<HostValue>> args_;
  std::unique_ptr<HostValue> result_;
};

// A function or event of a script class, implemented by the test. Its answer is the
// status that the session's invoke or trigger returns.
using ScriptFunction = std::function<rt::Result(HostCall& call)>;

// What the host saw the extension call into script code.
struct ScriptCallRecord {
  std::string className;
  std::string name;
  rt::MethodKind kind;
  rt::ObjectHandle object;  // null for a class function
  std::vector<std::string> args;  // each argument shown as text (numbers in decimal)
};

// Status that the host's invoke/trigger give for a method that cannot be called.
constexpr rt::Result kHostInvokeFailed = -1;

struct DestroyObject {
  void operator()(IPBX_UserObject* object) const {
    if (object) object->Destroy();
  }
};
using ObjectPtr = std::unique_ptr<IPBX_UserObject, DestroyObject>;

// The outcome of one method call on an extension object.
struct MethodOutcome {
  PbxStatus status = 0;
  std::unique_ptr<HostCall> call;
  HostValue& result() { return call->result(); }
  HostValue& arg(int index) { return call->arg(index); }
};

class Host final : public rt::Session {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // --- Script classes and objects, as a test declares them.
  // A class in the application's group, or (systemGroup) among the system classes.
  rt::ClassHandle DefineClass(const std::string& name, bool systemGroup = false);
  // signature: as the extension will ask for it; an empty lookup signature matches any.
  void DefineFunction(rt::ClassHandle cls, const std::string& name, const std::string& signature,
                      int argumentCount, ScriptFunction body, bool isPublic = true);
  void DefineEvent(rt::ClassHandle cls, const std::string& name, const std::string& signature,
                   int argumentCount, ScriptFunction body, bool isPublic = true);
  rt::ObjectHandle NewObject(rt::ClassHandle cls);
  // A script object of a fresh class of that name, for extension objects' own scripts.
  rt::ObjectHandle NewObjectOfClass(const std::string& className);

  // --- Values a test makes or reads.
  rt::ArrayHandle NewStringArray(const std::vector<std::optional<std::string>>& items);
  std::string Text(rt::StringHandle string) const;
  std::vector<std::uint8_t> Bytes(rt::BlobHandle blob) const;
  void Fill(HostValue& value, const Arg& arg);

  // --- Calling the extension.
  MethodOutcome Call(IPBX_UserObject* object, rt::ObjectHandle scriptObject,
                     std::uint16_t methodIndex, const std::vector<Arg>& args = {});

  // --- What the extension did.
  std::vector<ScriptCallRecord> ScriptCalls() const;
  void ClearScriptCalls();
  int PendingMessageCalls() const { return pendingMessageCalls_; }
  void OnPendingMessage(std::function<void()> hook) { pendingMessageHook_ = std::move(hook); }
  int OpenCallInfos() const { return openCallInfos_; }  // prepared and not yet released

  // --- rt::Session
  rt::ClassHandle ClassOf(rt::ObjectHandle object) override;
  rt::GroupHandle SystemGroup() override;
  rt::MethodId FindMethod(rt::ClassHandle cls, const char* name, rt::MethodKind kind,
                          const char* signature, bool publicOnly) override;
  rt::Result PrepareCall(rt::ClassHandle cls, rt::MethodId method, rt::CallInfo* call) override;
  void ReleaseCall(rt::CallInfo* call) override;
  rt::Result InvokeClassFunction(rt::ClassHandle cls, rt::MethodId method,
                                 rt::CallInfo* call) override;
  rt::Result InvokeObjectFunction(rt::ObjectHandle object, rt::MethodId method,
                                  rt::CallInfo* call) override;
  rt::Result TriggerEvent(rt::ObjectHandle object, rt::MethodId method,
                          rt::CallInfo* call) override;
  rt::ClassHandle FindClass(rt::GroupHandle group, const char* name) override;
  std::uint32_t ArrayLength(rt::ArrayHandle array) override;
  rt::StringHandle StringArrayItem(rt::ArrayHandle array, const std::int32_t* index,
                                   bool* isNull) override;
  rt::StringHandle NewString(const char* text) override;
  const char* StringText(rt::StringHandle string) override;
  rt::BlobHandle NewBlob(const void* data, std::uint32_t length) override;
  std::uint32_t BlobLength(rt::BlobHandle blob) override;
  void* BlobData(rt::BlobHandle blob) override;
  void ProcessPendingMessage() override;

 private:
  struct Method;
  struct Class;
  struct Object;
  struct Array;

  Class* ToClass(rt::ClassHandle cls) const;
  Object* ToObject(rt::ObjectHandle object) const;
  const Method* MethodOf(rt::ClassHandle cls, rt::MethodId method) const;
  rt::Result Run(rt::ClassHandle cls, rt::ObjectHandle object, rt::MethodId method,
                 rt::MethodKind kind, rt::CallInfo* call);
  void AddMethod(rt::ClassHandle cls, Method method);

  mutable std::recursive_mutex mutex_;
  std::deque<std::string> strings_;
  std::deque<std::vector<std::uint8_t>> blobs_;
  std::deque<Array> arrays_;
  std::deque<Class> classes_;
  std::deque<Object> objects_;
  std::vector<ScriptCallRecord> scriptCalls_;
  int pendingMessageCalls_ = 0;
  int openCallInfos_ = 0;
  std::function<void()> pendingMessageHook_;
};

// The extension library, loaded by file name and reached through its exports, the way
// the run-time does it. Frees the library when it goes.
class ExtensionLibrary {
 public:
  explicit ExtensionLibrary(const wchar_t* fileName = L"vornissystemcore.pbx");
  ~ExtensionLibrary();
  ExtensionLibrary(const ExtensionLibrary&) = delete;
  ExtensionLibrary& operator=(const ExtensionLibrary&) = delete;

  bool loaded() const { return module_ && getVersion_ && getDescription_ && createVisual_ &&
                               createNonVisual_; }
  HMODULE module() const { return module_; }

  std::uint32_t GetVersion() const { return getVersion_(); }
  const char* GetDescription() const { return getDescription_(); }
  std::int32_t CreateNonVisual(rt::Session* session, rt::ObjectHandle scriptObject,
                               const char* className, IPBX_NonVisualObject** object) const;
  std::int32_t CreateVisual(rt::Session* session, rt::ObjectHandle scriptObject,
                            const char* className, IPBX_VisualObject** object) const;

  // Creates an object of a known class through the factory that the class belongs to;
  // the script object is a fresh one of a class of that name. Null when nothing was made.
  ObjectPtr Create(Host& host, const char* className, rt::ObjectHandle* scriptObject = nullptr);

 private:
  HMODULE module_ = nullptr;
  PbxGetVersionFn getVersion_ = nullptr;
  PbxGetDescriptionFn getDescription_ = nullptr;
  PbxCreateVisualObjectFn createVisual_ = nullptr;
  PbxCreateNonVisualObjectFn createNonVisual_ = nullptr;
};

}  // namespace script_host

/*
 * Plays the script run-time for an extension library, keeping classes, objects, arrays, strings
 * and blobs in memory and handing out the addresses of those records as handles. Calls go two
 * ways. Host::Call turns test arguments into values and invokes a method of an extension object;
 * in return the extension looks up a class and method, prepares a call, fills its arguments,
 * invokes it and releases it, and Host::Run records that call and runs the script body. One mutex
 * guards the storage and is let go before any script or extension code runs, because that code
 * calls back into the host. ExtensionLibrary loads the library and creates its objects.
 */
#include "script_host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace script_host {

// ---------------------------------------------------------------- storage records

struct Host::Method {
  std::string name;
  rt::MethodKind kind;
  // Compared exactly by FindMethod, while the name is compared without regard to case.
  std::string signature;
  // Sets how many argument values PrepareCall creates for this method.
  int argumentCount;
  bool isPublic;
  ScriptFunction body;
};

struct Host::Class {
  std::string name;
  bool systemGroup;
  // A method's position here is its MethodId, so existing entries must keep their order; new ones
  // go at the end.
  std::vector<Method> methods;
};

struct Host::Object {
  rt::ClassHandle cls;
};

struct Host::Array {
  // An empty optional is a null string, which differs from an empty one.
  std::vector<std::optional<std::string>> items;
};

namespace {

// The address of a static serves as a unique token; nothing reads through it. Each of the two
// functions has its own static, so the two groups never compare equal.
rt::GroupHandle ApplicationGroupHandle() {
  static char tag;
  return reinterpret_cast<rt::GroupHandle>(&tag);
}
rt::GroupHandle SystemGroupHandle() {
  static char tag;
  return reinterpret_cast<rt::GroupHandle>(&tag);
}

bool SameName(const std::string& a, const char* b) {
  // Script names are case-insensitive.
  return _stricmp(a.c_str(), b) == 0;
}

// A handle is the record's own address, so it holds only while the record stays where it is: the
// containers must not move their elements when they grow. Casting const away lets read-only
// lookups form handles that compare equal to those given out.
template <class T, class Handle>
Handle HandleOf(T& record) {
  return reinterpret_cast<Handle>(const_cast<std::remove_const_t<T>*>(&record));
}

}  // namespace

// ---------------------------------------------------------------- HostValue

std::int16_t HostValue::GetInt() { return Int(); }
std::int32_t HostValue::GetLong() { return Long(); }
std::uint32_t HostValue::GetUlong() { return Ulong(); }
// This getter and the three below do not convert: a value of another kind gives null.
rt::StringHandle HostValue::GetString() { return kind_ == Kind::String ? string_ : nullptr; }
rt::ObjectHandle HostValue::GetObject() { return kind_ == Kind::Object ? object_ : nullptr; }
rt::ArrayHandle HostValue::GetArray() { return kind_ == Kind::Array ? array_ : nullptr; }
rt::BlobHandle HostValue::GetBlob() { return kind_ == Kind::Blob ? blob_ : nullptr; }

rt::Result HostValue::SetInt(std::int16_t value) {
  AssignNumber(Kind::Int, value);
  return rt::kOk;
}
rt::Result HostValue::SetLong(std::int32_t value) {
  AssignNumber(Kind::Long, value);
  return rt::kOk;
}
rt::Result HostValue::SetUlong(std::uint32_t value) {
  AssignNumber(Kind::Ulong, value);
  return rt::kOk;
}
rt::Result HostValue::SetString(rt::StringHandle value) {
  AssignString(value);
  return rt::kOk;
}
// Null text becomes an empty string, not a null one. The text is stored in the host, and the value
// keeps only its handle.
rt::Result HostValue::SetStringText(const char* text) {
  AssignString(host_->NewString(text ? text : ""));
  return rt::kOk;
}
rt::Result HostValue::SetBlob(rt::BlobHandle value) {
  AssignBlob(value);
  return rt::kOk;
}

// A string or blob without a handle keeps its kind but counts as null. An object or array without
// a handle does not.
bool HostValue::IsNull() const {
  return kind_ == Kind::Null || (kind_ == Kind::String && !string_) ||
         (kind_ == Kind::Blob && !blob_);
}

// A null string, an empty string and a value of another kind all give empty text; IsNull and the
// kind tell them apart.
std::string HostValue::Text() const {
  return kind_ == Kind::String ? host_->Text(string_) : std::string();
}

std::vector<std::uint8_t> HostValue::Bytes() const {
  return kind_ == Kind::Blob ? host_->Bytes(blob_) : std::vector<std::uint8_t>();
}

// SetNull has to come first: run after the new kind was stored, it would turn the value back into
// a null. The other Assign methods keep the same order.
void HostValue::AssignNumber(Kind kind, std::int64_t value) {
  SetNull();
  kind_ = kind;
  number_ = value;
}
void HostValue::AssignString(rt::StringHandle value) {
  SetNull();
  kind_ = Kind::String;
  string_ = value;
}
void HostValue::AssignBlob(rt::BlobHandle value) {
  SetNull();
  kind_ = Kind::Blob;
  blob_ = value;
}
void HostValue::AssignObject(rt::ObjectHandle value) {
  SetNull();
  kind_ = Kind::Object;
  object_ = value;
}
void HostValue::AssignArray(rt::ArrayHandle value) {
  SetNull();
  kind_ = Kind::Array;
  array_ = value;
}

// ---------------------------------------------------------------- Arg

Arg Arg::Number(HostValue::Kind kind, std::int64_t v) {
  Arg a;
  a.kind = kind;
  a.number = v;
  return a;
}
Arg Arg::Text(std::string v) {
  Arg a;
  a.kind = HostValue::Kind::String;
  a.text = std::move(v);
  return a;
}
// The text stays unset, which Fill turns into a null string handle. Text("") instead gives a
// handle to an empty string. NullBytes and Bytes differ in the same way.
Arg Arg::NullText() {
  Arg a;
  a.kind = HostValue::Kind::String;
  return a;
}
Arg Arg::Bytes(std::vector<std::uint8_t> v) {
  Arg a;
  a.kind = HostValue::Kind::Blob;
  a.bytes = std::move(v);
  return a;
}
Arg Arg::NullBytes() {
  Arg a;
  a.kind = HostValue::Kind::Blob;
  return a;
}
Arg Arg::Strings(std::vector<std::optional<std::string>> v) {
  Arg a;
  a.kind = HostValue::Kind::Array;
  a.strings = std::move(v);
  return a;
}
Arg Arg::ObjectRef(rt::ObjectHandle o) {
  Arg a;
  a.kind = HostValue::Kind::Object;
  a.object = o;
  return a;
}

// ---------------------------------------------------------------- HostCall

HostCall::HostCall(Host& host, int count) : result_(std::make_unique<HostValue>(host)) {
  // Each value is allocated on its own, so pointers handed out by Item stay good while the vector
  // grows.
  for (int i = 0; i < count; ++i) args_.push_back(std::make_unique<HostValue>(host));
  // The way back from a plain CallInfo to its HostCall: Run and ReleaseCall cast this pointer. It
  // also holds in the copy of the info that PrepareCall gives out.
  info.args = this;
  info.returnValue = result_.get();
}

rt::Value* HostCall::Item(int index) {
  // Indexes count from 0, so a call with two arguments accepts 0 and 1. Anything else gives null.
  if (index < 0 || index >= Count()) return nullptr;
  return args_[static_cast<std::size_t>(index)].get();
}

// ---------------------------------------------------------------- Host

Host::Host() {
  // The run-time's system function string(blob): the bytes up to the first NUL, as text.
  rt::ClassHandle system = DefineClass("SystemFunctions", true);
  DefineFunction(system, "string", "SA", 1, [this](HostCall& call) {
    const std::vector<std::uint8_t> bytes = call.arg(0).Bytes();
    // Without a NUL the whole blob is taken. The bytes 65, 66, 0, 67 become "AB"; a null blob has
    // no bytes and becomes an empty string.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    call.result().SetStringText(std::string(bytes.begin(), end).c_str());
    return rt::kOk;
  });
}

Host::~Host() = default;

// Adds a new record even when the name is already taken. FindClass returns the earliest match, so
// a later class of the same name is reached only by its handle or its objects.
rt::ClassHandle Host::DefineClass(const std::string& name, bool systemGroup) {
  std::lock_guard lock(mutex_);
  classes_.push_back(Class{name, systemGroup, {}});
  return HandleOf<Class, rt::ClassHandle>(classes_.back());
}

void Host::AddMethod(rt::ClassHandle cls, Method method) {
  std::lock_guard lock(mutex_);
  Class* c = ToClass(cls);
  // An unknown class handle here is a mistake in the test's set-up, so it throws instead of
  // returning a status as the session calls do.
  if (!c) throw std::invalid_argument("unknown class");
  c->methods.push_back(std::move(method));
}

void Host::DefineFunction(rt::ClassHandle cls, const std::string& name,
                          const std::string& signature, int argumentCount, ScriptFunction body,
                          bool isPublic) {
  AddMethod(cls, Method{name, rt::kFunction, signature, argumentCount, isPublic, std::move(body)});
}

void Host::DefineEvent(rt::ClassHandle cls, const std::string& name, const std::string& signature,
                       int argumentCount, ScriptFunction body, bool isPublic) {
  AddMethod(cls, Method{name, rt::kEvent, signature, argumentCount, isPublic, std::move(body)});
}

rt::ObjectHandle Host::NewObject(rt::ClassHandle cls) {
  std::lock_guard lock(mutex_);
  objects_.push_back(Object{cls});
  return HandleOf<Object, rt::ObjectHandle>(objects_.back());
}

rt::ObjectHandle Host::NewObjectOfClass(const std::string& className) {
  // Each call defines a class of its own. To give the object methods, add them to the class that
  // ClassOf returns for it.
  return NewObject(DefineClass(className));
}

rt::ArrayHandle Host::NewStringArray(const std::vector<std::optional<std::string>>& items) {
  std::lock_guard lock(mutex_);
  arrays_.push_back(Array{items});
  return HandleOf<Array, rt::ArrayHandle>(arrays_.back());
}

std::string Host::Text(rt::StringHandle string) const {
  if (!string) return {};
  std::lock_guard lock(mutex_);
  // The handle is cast, not looked up, so it must come from NewString of this host. The caller
  // receives a copy made under the lock.
  return *reinterpret_cast<const std::string*>(string);
}

std::vector<std::uint8_t> Host::Bytes(rt::BlobHandle blob) const {
  if (!blob) return {};
  std::lock_guard lock(mutex_);
  return *reinterpret_cast<const std::vector<std::uint8_t>*>(blob);
}

void Host::Fill(HostValue& value, const Arg& arg) {
  using Kind = HostValue::Kind;
  switch (arg.kind) {
    case Kind::Null:
      value.SetNull();
      break;
    case Kind::Int:
    case Kind::Long:
    case Kind::Ulong:
      value.AssignNumber(arg.kind, arg.number);
      break;
    case Kind::String:
      // An unset text becomes a null handle. The text passes as a C string and therefore ends at
      // its first NUL.
      value.AssignString(arg.text ? NewString(arg.text->c_str()) : nullptr);
      break;
    case Kind::Blob:
      value.AssignBlob(arg.bytes ? NewBlob(arg.bytes->data(),
                                           static_cast<std::uint32_t>(arg.bytes->size()))
                                 : nullptr);
      break;
    case Kind::Object:
      value.AssignObject(arg.object);
      break;
    case Kind::Array:
      // An array handle given by the test is used as it is; otherwise a new script array is built
      // from the strings for this call.
      value.AssignArray(arg.array ? arg.array : NewStringArray(arg.strings));
      break;
  }
}

// No lock is held around CallMethod, so the extension can use the session functions that lock. The
// outcome owns the HostCall, which lets the caller read the result and any changed arguments
// afterwards. The method index is passed on unchanged and is not a MethodId of this host.
MethodOutcome Host::Call(IPBX_UserObject* object, rt::ObjectHandle scriptObject,
                         std::uint16_t methodIndex, const std::vector<Arg>& args) {
  MethodOutcome outcome;
  outcome.call = std::make_unique<HostCall>(*this, static_cast<int>(args.size()));
  outcome.call->object = scriptObject;
  for (std::size_t i = 0; i < args.size(); ++i) Fill(outcome.call->arg(static_cast<int>(i)), args[i]);
  outcome.status = object->CallMethod(this, scriptObject, methodIndex, &outcome.call->info);
  return outcome;
}

std::vector<ScriptCallRecord> Host::ScriptCalls() const {
  std::lock_guard lock(mutex_);
  return scriptCalls_;
}

void Host::ClearScriptCalls() {
  std::lock_guard lock(mutex_);
  scriptCalls_.clear();
}

// Compares addresses and follows none, so a null or unknown handle simply gives null. It takes no
// lock itself: callers must hold the mutex, and the same goes for ToObject and MethodOf.
Host::Class* Host::ToClass(rt::ClassHandle cls) const {
  for (const Class& c : classes_)
    if (HandleOf<const Class, rt::ClassHandle>(c) == cls) return const_cast<Class*>(&c);
  return nullptr;
}

Host::Object* Host::ToObject(rt::ObjectHandle object) const {
  for (const Object& o : objects_)
    if (HandleOf<const Object, rt::ObjectHandle>(o) == object) return const_cast<Object*>(&o);
  return nullptr;
}

const Host::Method* Host::MethodOf(rt::ClassHandle cls, rt::MethodId method) const {
  const Class* c = ToClass(cls);
  if (!c || method >= c->methods.size()) return nullptr;
  // Points into the class's vector, which may move when a method is added, so the pointer must not
  // be used after the lock is released.
  return &c->methods[method];
}

// ------------------------------------------------ rt::Session

rt::ClassHandle Host::ClassOf(rt::ObjectHandle object) {
  std::lock_guard lock(mutex_);
  const Object* o = ToObject(object);
  return o ? o->cls : nullptr;
}

rt::GroupHandle Host::SystemGroup() { return SystemGroupHandle(); }

rt::MethodId Host::FindMethod(rt::ClassHandle cls, const char* name, rt::MethodKind kind,
                              const char* signature, bool publicOnly) {
  std::lock_guard lock(mutex_);
  const Class* c = ToClass(cls);
  if (!c || !name) return rt::kNoMethod;
  // A null or empty signature accepts any overload. The first method that passes the kind, name,
  // visibility and signature tests wins, so with overloads "SA" and "SI" an empty signature finds
  // whichever was defined first.
  const std::string wanted = signature ? signature : "";
  for (std::size_t i = 0; i < c->methods.size(); ++i) {
    const Method& m = c->methods[i];
    if (m.kind != kind || !SameName(m.name, name)) continue;
    if (publicOnly && !m.isPublic) continue;
    if (!wanted.empty() && wanted != m.signature) continue;
    return static_cast<rt::MethodId>(i);
  }
  return rt::kNoMethod;
}

rt::Result Host::PrepareCall(rt::ClassHandle cls, rt::MethodId method, rt::CallInfo* call) {
  std::lock_guard lock(mutex_);
  const Method* m = MethodOf(cls, method);
  if (!m || !call) return kHostInvokeFailed;
  // The HostCall lives on the heap and is reachable only through the args pointer of the copied
  // info, so each successful call needs one ReleaseCall. On failure the caller's info is left
  // untouched.
  auto* prepared = new HostCall(*this, m->argumentCount);
  *call = prepared->info;
  // Counts prepared calls not yet released; it returns to its earlier value when the extension
  // pairs them correctly.
  ++openCallInfos_;
  return rt::kOk;
}

void Host::ReleaseCall(rt::CallInfo* call) {
  // Accepts an info that is already released: the reset below clears args, so a second release
  // does nothing. Pass only infos from PrepareCall, since a HostCall made by Host::Call belongs to
  // its outcome.
  if (!call || !call->args) return;
  std::lock_guard lock(mutex_);
  delete static_cast<HostCall*>(call->args);
  *call = rt::CallInfo{};
  --openCallInfos_;
}

rt::Result Host::Run(rt::ClassHandle cls, rt::ObjectHandle object, rt::MethodId method,
                     rt::MethodKind kind, rt::CallInfo* call) {
  ScriptFunction body;
  {
    std::lock_guard lock(mutex_);
    const Method* m = MethodOf(cls, method);
    // The kind must match too, so a function cannot be triggered as an event, nor an event invoked
    // as a function.
    if (!m || m->kind != kind || !call || !call->args) return kHostInvokeFailed;
    // Copied because the body runs after the lock is released, when the method record may have
    // moved.
    body = m->body;
    auto* hostCall = static_cast<HostCall*>(call->args);
    hostCall->object = object;
    // Arguments are recorded as text before the body runs, so changes the script makes to them do
    // not show in the record.
    ScriptCallRecord record{ToClass(cls)->name, m->name, kind, object, {}};
    for (int i = 0; i < hostCall->Count(); ++i) {
      HostValue& v = hostCall->arg(i);
      switch (v.kind()) {
        case HostValue::Kind::Int:
        case HostValue::Kind::Long:
          record.args.push_back(std::to_string(v.Long()));
          break;
        case HostValue::Kind::Ulong:
          record.args.push_back(std::to_string(v.Ulong()));
          break;
        case HostValue::Kind::String:
          record.args.push_back(v.Text());
          break;
        default:
          // Nulls, blobs, objects and arrays get an empty entry, which keeps later entries at the
          // position of their argument.
          record.args.push_back({});
          break;
      }
    }
    // Added before the body runs, so a failing call is recorded as well, and calls nested inside
    // it come after it. A method without a body still counts as a successful call.
    scriptCalls_.push_back(std::move(record));
  }
  // The script may call back into the extension: no lock is held while it runs.
  return body ? body(*static_cast<HostCall*>(call->args)) : rt::kOk;
}

rt::Result Host::InvokeClassFunction(rt::ClassHandle cls, rt::MethodId method,
                                     rt::CallInfo* call) {
  // A class function has no object, so its record and its HostCall carry a null one.
  return Run(cls, nullptr, method, rt::kFunction, call);
}

rt::Result Host::InvokeObjectFunction(rt::ObjectHandle object, rt::MethodId method,
                                      rt::CallInfo* call) {
  // ClassOf takes and releases the lock before Run takes it again. An unknown object gives a null
  // class, which Run answers with kHostInvokeFailed.
  return Run(ClassOf(object), object, method, rt::kFunction, call);
}

rt::Result Host::TriggerEvent(rt::ObjectHandle object, rt::MethodId method, rt::CallInfo* call) {
  return Run(ClassOf(object), object, method, rt::kEvent, call);
}

rt::ClassHandle Host::FindClass(rt::GroupHandle group, const char* name) {
  std::lock_guard lock(mutex_);
  if (!name) return nullptr;
  const bool system = group == SystemGroupHandle();
  // A null group is searched like the application group; any other unknown group finds nothing.
  if (!system && group != ApplicationGroupHandle() && group != nullptr) return nullptr;
  for (const Class& c : classes_)
    if (c.systemGroup == system && SameName(c.name, name))
      return HandleOf<const Class, rt::ClassHandle>(c);
  return nullptr;
}

std::uint32_t Host::ArrayLength(rt::ArrayHandle array) {
  if (!array) return 0;
  std::lock_guard lock(mutex_);
  return static_cast<std::uint32_t>(reinterpret_cast<Array*>(array)->items.size());
}

rt::StringHandle Host::StringArrayItem(rt::ArrayHandle array, const std::int32_t* index,
                                       bool* isNull) {
  // Set to true up front so that each early return reports null; it turns false only when a string
  // is really there.
  if (isNull) *isNull = true;
  if (!array || !index) return nullptr;
  std::optional<std::string> item;
  {
    std::lock_guard lock(mutex_);
    const auto& items = reinterpret_cast<Array*>(array)->items;
    // Script arrays count from 1: with three items 1 to 3 are valid, and 1 reads items[0]. Only
    // the first index is looked at, so arrays have one dimension.
    if (index[0] < 1 || static_cast<std::size_t>(index[0]) > items.size()) return nullptr;
    // Copied out so that the lock can be dropped first, because NewString takes the mutex itself.
    item = items[static_cast<std::size_t>(index[0]) - 1];
  }
  if (!item) return nullptr;
  if (isNull) *isNull = false;
  return NewString(item->c_str());
}

rt::StringHandle Host::NewString(const char* text) {
  std::lock_guard lock(mutex_);
  strings_.emplace_back(text ? text : "");
  // The handle is the address of the stored std::string, so adding strings must not move the
  // earlier ones.
  return reinterpret_cast<rt::StringHandle>(&strings_.back());
}

const char* Host::StringText(rt::StringHandle string) {
  if (!string) return nullptr;
  std::lock_guard lock(mutex_);
  // Points into the stored string rather than to a copy, so it stays usable only while that string
  // is kept unchanged.
  return reinterpret_cast<const std::string*>(string)->c_str();
}

rt::BlobHandle Host::NewBlob(const void* data, std::uint32_t length) {
  std::lock_guard lock(mutex_);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Null data gives an empty blob whatever the length says, so no bytes are read through a null
  // pointer.
  blobs_.emplace_back(bytes, bytes ? bytes + length : bytes);
  blobs_.back().reserve(1);  // BlobData of an empty blob is still a valid address
  return reinterpret_cast<rt::BlobHandle>(&blobs_.back());
}

std::uint32_t Host::BlobLength(rt::BlobHandle blob) {
  if (!blob) return 0;
  std::lock_guard lock(mutex_);
  return static_cast<std::uint32_t>(reinterpret_cast<std::vector<std::uint8_t>*>(blob)->size());
}

void* Host::BlobData(rt::BlobHandle blob) {
  if (!blob) return nullptr;
  std::lock_guard lock(mutex_);
  // This is the stored data itself, so what the extension writes through it changes the blob for
  // all its users.
  return reinterpret_cast<std::vector<std::uint8_t>*>(blob)->data();
}

void Host::ProcessPendingMessage() {
  // Counted before the hook runs, so the hook already sees this call in the count. No lock is held
  // here, so the hook may use the host.
  ++pendingMessageCalls_;
  if (pendingMessageHook_) pendingMessageHook_();
}

// ---------------------------------------------------------------- ExtensionLibrary

namespace {
template <class Fn>
Fn Export(HMODULE module, const char* name) {
  // A name the library does not export gives a null pointer.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

ExtensionLibrary::ExtensionLibrary(const wchar_t* fileName) : module_(LoadLibraryW(fileName)) {
  if (!module_) return;
  // These are the decorated names of 32-bit __stdcall functions: the number after @ is the size of
  // the arguments in bytes. The two create functions take four pointers of 4 bytes each, hence
  // @16.
  getVersion_ = Export<PbxGetVersionFn>(module_, "_PBX_GetVersion@0");
  getDescription_ = Export<PbxGetDescriptionFn>(module_, "_PBX_GetDescription@0");
  createVisual_ = Export<PbxCreateVisualObjectFn>(module_, "_PBX_CreateVisualObject@16");
  createNonVisual_ = Export<PbxCreateNonVisualObjectFn>(module_, "_PBX_CreateNonVisualObject@16");
}

ExtensionLibrary::~ExtensionLibrary() {
  // The code of the objects it created lives in the library, so they must be destroyed before this
  // runs.
  if (module_) FreeLibrary(module_);
}

std::int32_t ExtensionLibrary::CreateNonVisual(rt::Session* session, rt::ObjectHandle scriptObject,
                                               const char* className,
                                               IPBX_NonVisualObject** object) const {
  return createNonVisual_(session, scriptObject, className, object);
}

std::int32_t ExtensionLibrary::CreateVisual(rt::Session* session, rt::ObjectHandle scriptObject,
                                            const char* className,
                                            IPBX_VisualObject** object) const {
  return createVisual_(session, scriptObject, className, object);
}

ObjectPtr ExtensionLibrary::Create(Host& host, const char* className,
                                   rt::ObjectHandle* scriptObject) {
  rt::ObjectHandle script = host.NewObjectOfClass(className);
  if (scriptObject) *scriptObject = script;
  IPBX_NonVisualObject* nonVisual = nullptr;
  // The status is not used; whether an object came back decides. A class that is not created as
  // non-visual is tried as visual, and when both leave the pointer null the result is empty. The
  // script object is handed to the caller in either case.
  CreateNonVisual(&host, script, className, &nonVisual);
  if (nonVisual) return ObjectPtr(nonVisual);
  IPBX_VisualObject* visual = nullptr;
  CreateVisual(&host, script, className, &visual);
  return ObjectPtr(visual);
}

}  // namespace script_host

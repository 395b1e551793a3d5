#include "proxy.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "deflate_stream.h"
#include "serial_number.h"

namespace {

namespace script = vornis::script;

constexpr PbxStatus kHandled = 0;
constexpr PbxStatus kUnknownMethod = -1;
// One-shot inflation is bounded by a buffer of this size, released after each call.
constexpr std::size_t kInflateCapacity = 26214400;
// What a photograph's destination holds when zlib failed.
constexpr char kFailedPhoto[] = "null";

// What a zlib function gave: its code and, on Z_OK, the length of what it made.
struct ZlibOutcome {
  int code = Z_OK;
  std::size_t length = 0;
};

// A function's outcome: zlib's, or the serial number's text.
using Outcome = std::variant<ZlibOutcome, std::string>;

// The caller's length says how many bytes to hand to zlib, but the blob's own length
// bounds what may be read.
script::Bytes FirstBytes(script::Bytes bytes, std::uint32_t length) {
  bytes.length = std::min<std::size_t>(bytes.length, length);
  return bytes;
}

// of_compressphoto / of_uncompressphoto: the source length is also the output's capacity.
ZlibOutcome Photo(const script::Call& call, bool compressing) {
  const std::uint32_t sourceLength = call.Ulong(1);
  const script::Bytes source = FirstBytes(call.Blob(0), sourceLength);
  std::unique_ptr<Bytef[]> out(new (std::nothrow) Bytef[sourceLength ? sourceLength : 1]);
  uLongf length = sourceLength;
  int code = Z_MEM_ERROR;
  if (out) {
    code = compressing ? compress(out.get(), &length, source.data, source.length)
                       : uncompress(out.get(), &length, source.data, source.length);
  }
  if (code != Z_OK) {
    call.SetBlob(2, kFailedPhoto, 4);
    return {code};
  }
  call.SetBlob(2, out.get(), length);
  return {Z_OK, length};
}

Outcome UncompressPhoto(const script::Call& call) { return Photo(call, false); }

Outcome CompressPhoto(const script::Call& call) { return Photo(call, true); }

Outcome SerialNumber(const script::Call&) { return vornis::MachineSerialNumber(); }

// Compresses through the module-wide stream, in two halves as the stream is fed.
int CompressThroughStream(script::Bytes source, std::vector<std::uint8_t>& out) {
  vornis::DeflateStream& stream = vornis::ModuleDeflateStream();
  const int code = stream.Start(Z_DEFAULT_COMPRESSION);
  if (code != Z_OK) return code;
  const std::size_t half = source.length / 2;
  try {
    stream.Feed(source.data, half);
    stream.Feed(source.data + half, source.length - half);
    out = stream.Finish();
  } catch (...) {
    stream.End();  // the next call starts a fresh stream, nothing of this one left
    throw;
  }
  stream.End();
  return Z_OK;
}

Outcome Encrypt(const script::Call& call) {
  const script::Bytes source = FirstBytes(call.Blob(0), call.Ulong(1));
  std::vector<std::uint8_t> out;
  const int code = CompressThroughStream(source, out);
  if (code != Z_OK) return ZlibOutcome{code};
  call.SetBlob(2, out.data(), out.size());
  return ZlibOutcome{Z_OK, out.size()};
}

// Sets the argument from the run-time's own string(blob), so the text is made the way
// scripts make it; left as it was when that function cannot be called.
void SetFromSystemString(const script::Call& call, int index, rt::BlobHandle blob) {
  rt::Session* session = call.session();
  rt::ClassHandle cls = session->FindClass(session->SystemGroup(), "SystemFunctions");
  if (!cls) return;
  script::ScriptInvocation string(session, cls, "string", rt::kFunction, "SA");
  if (!string.ready()) return;
  string.Argument(0)->SetBlob(blob);
  if (string.InvokeClassFunction() == rt::kOk) call.SetString(index, string.Result()->GetString());
}

Outcome EncryptString(const script::Call& call) {
  const std::string text = call.Text(0);
  const script::Bytes source{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  std::vector<std::uint8_t> out;
  const int code = CompressThroughStream(source, out);
  if (code != Z_OK) return ZlibOutcome{code};
  SetFromSystemString(
      call, 1, call.session()->NewBlob(out.data(), static_cast<std::uint32_t>(out.size())));
  return ZlibOutcome{Z_OK, out.size()};
}

// Inflates into a bounded buffer and hands the bytes to `deliver` on success.
template <class Deliver>
ZlibOutcome InflateBounded(script::Bytes source, Deliver deliver) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kInflateCapacity]);
  if (!buffer) return {Z_MEM_ERROR};
  std::size_t length = 0;
  const int code =
      vornis::InflateOnce(buffer.get(), kInflateCapacity, source.data, source.length, &length);
  if (code != Z_OK) return {code};
  deliver(buffer.get(), length);
  return {Z_OK, length};
}

Outcome Decrypt(const script::Call& call) {
  const script::Bytes source = FirstBytes(call.Blob(0), call.Ulong(1));
  return InflateBounded(source, [&](const std::uint8_t* data, std::size_t n) {
    call.SetBlob(2, data, n);
  });
}

Outcome DecryptString(const script::Call& call) {
  return InflateBounded(call.Blob(0), [&](const std::uint8_t* data, std::size_t n) {
    // The text ends at the first NUL among the inflated bytes.
    call.SetText(1, std::string(reinterpret_cast<const char*>(data),
                                strnlen(reinterpret_cast<const char*>(data), n)));
  });
}

using Function = Outcome (*)(const script::Call&);

// In catalogue order: the position is the method index.
constexpr script::Method<Function> kMethods[] = {
    {"of_uncompressphoto", 3, UncompressPhoto},
    {"of_compressphoto", 3, CompressPhoto},
    {"of_GetSerialNo", 0, SerialNumber},
    {"of_ENCRYPT", 3, Encrypt},
    {"of_DECRYPT", 3, Decrypt},
    {"of_ENCRYPTSTRING", 2, EncryptString},
    {"of_DECRYPTSTRING", 2, DecryptString},
};

// The script's answer: the length made, or zlib's own negative code; the text as it is.
void Answer(const script::Call& call, const Outcome& outcome) {
  if (const auto* zlib = std::get_if<ZlibOutcome>(&outcome)) {
    call.ReturnLong(zlib->code == Z_OK ? static_cast<std::int32_t>(zlib->length) : zlib->code);
  } else {
    call.ReturnText(std::get<std::string>(outcome));
  }
}

// Large blobs can exhaust a 32-bit process: the script then sees zlib's own code for
// it (the serial number, the text of a machine without an adapter list), and the
// run-time never sees the exception. The answer takes no memory of its own.
void AnswerOutOfMemory(const script::Call& call, const script::Method<Function>& method) {
  if (method.run == SerialNumber) call.ReturnText(vornis::kNoAdapterListSerial);
  else call.ReturnLong(Z_MEM_ERROR);
}

}  // namespace

std::vector<vornis::script::Signature> CVisualExt::MethodTable() {
  return script::SignaturesOf(kMethods);
}

// A call that carries fewer arguments than its method declares is not one the class has.
PbxStatus CVisualExt::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                 std::uint16_t methodIndex, rt::CallInfo* call) {
  const script::Method<Function>* method = script::Find(kMethods, methodIndex);
  const script::Call args(session, call);
  if (!method || !args.Has(method->argumentCount)) return kUnknownMethod;
  try {
    Answer(args, method->run(args));
  } catch (const std::bad_alloc&) {
    AnswerOutOfMemory(args, *method);
  }
  return kHandled;
}

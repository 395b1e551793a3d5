#include "proxy.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "deflate_stream.h"
#include "serial_number.h"

namespace {

constexpr PbxStatus kUnknownMethod = -1;
// One-shot inflation is bounded by a buffer of this size, released after each call.
constexpr std::size_t kInflateCapacity = 26214400;
// What a photograph's destination holds when zlib failed.
constexpr char kFailedPhoto[] = "null";

struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
};

// A blob argument's bytes; a null blob has none.
Bytes BlobBytes(rt::Session* session, rt::Value* value) {
  rt::BlobHandle blob = value ? value->GetBlob() : nullptr;
  if (!blob) return {};
  return {static_cast<const std::uint8_t*>(session->BlobData(blob)), session->BlobLength(blob)};
}

// The caller's length says how many bytes to hand to zlib, but the blob's own length
// bounds what may be read.
Bytes FirstBytes(Bytes bytes, std::uint32_t length) {
  bytes.length = std::min<std::size_t>(bytes.length, length);
  return bytes;
}

rt::BlobHandle NewBlob(rt::Session* session, const std::uint8_t* data, std::size_t n) {
  return session->NewBlob(data, static_cast<std::uint32_t>(n));
}

rt::Value* Arg(rt::CallInfo* call, int index) { return call->args->Item(index); }

// of_compressphoto / of_uncompressphoto: the source length is also the output's capacity.
std::int32_t Photo(rt::Session* session, rt::CallInfo* call, bool compressing) {
  const std::uint32_t sourceLength = Arg(call, 1)->GetUlong();
  const Bytes source = FirstBytes(BlobBytes(session, Arg(call, 0)), sourceLength);
  std::unique_ptr<Bytef[]> out(new (std::nothrow) Bytef[sourceLength ? sourceLength : 1]);
  uLongf length = sourceLength;
  int code = Z_MEM_ERROR;
  if (out) {
    code = compressing ? compress(out.get(), &length, source.data, source.length)
                       : uncompress(out.get(), &length, source.data, source.length);
  }
  if (code != Z_OK) {
    Arg(call, 2)->SetBlob(session->NewBlob(kFailedPhoto, 4));
    return code;
  }
  Arg(call, 2)->SetBlob(NewBlob(session, out.get(), length));
  return static_cast<std::int32_t>(length);
}

// Compresses through the module-wide stream, in two halves as the stream is fed.
int CompressThroughStream(Bytes source, std::vector<std::uint8_t>& out) {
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

std::int32_t Encrypt(rt::Session* session, rt::CallInfo* call) {
  const Bytes source = FirstBytes(BlobBytes(session, Arg(call, 0)), Arg(call, 1)->GetUlong());
  std::vector<std::uint8_t> out;
  const int code = CompressThroughStream(source, out);
  if (code != Z_OK) return code;
  Arg(call, 2)->SetBlob(NewBlob(session, out.data(), out.size()));
  return static_cast<std::int32_t>(out.size());
}

// The run-time's own string(blob), so the text is made the way scripts make it.
void SetFromSystemString(rt::Session* session, rt::BlobHandle blob, rt::Value* destination) {
  rt::ClassHandle cls = session->FindClass(session->SystemGroup(), "SystemFunctions");
  if (!cls) return;
  const rt::MethodId method = session->FindMethod(cls, "string", rt::kFunction, "SA", true);
  if (method == rt::kNoMethod) return;
  rt::CallInfo info;
  if (session->PrepareCall(cls, method, &info) != rt::kOk) return;
  info.args->Item(0)->SetBlob(blob);
  if (session->InvokeClassFunction(cls, method, &info) == rt::kOk)
    destination->SetString(info.returnValue->GetString());
  session->ReleaseCall(&info);
}

std::int32_t EncryptString(rt::Session* session, rt::CallInfo* call) {
  rt::StringHandle string = Arg(call, 0)->GetString();
  const char* text = string ? session->StringText(string) : nullptr;
  const Bytes source{reinterpret_cast<const std::uint8_t*>(text), text ? std::strlen(text) : 0};
  std::vector<std::uint8_t> out;
  const int code = CompressThroughStream(source, out);
  if (code != Z_OK) return code;
  SetFromSystemString(session, NewBlob(session, out.data(), out.size()), Arg(call, 1));
  return static_cast<std::int32_t>(out.size());
}

// Inflates into a bounded buffer and hands the bytes to `deliver` on success.
template <class Deliver>
std::int32_t InflateBounded(Bytes source, Deliver deliver) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kInflateCapacity]);
  if (!buffer) return Z_MEM_ERROR;
  std::size_t length = 0;
  const int code =
      vornis::InflateOnce(buffer.get(), kInflateCapacity, source.data, source.length, &length);
  if (code != Z_OK) return code;
  deliver(buffer.get(), length);
  return static_cast<std::int32_t>(length);
}

std::int32_t Decrypt(rt::Session* session, rt::CallInfo* call) {
  const Bytes source = FirstBytes(BlobBytes(session, Arg(call, 0)), Arg(call, 1)->GetUlong());
  return InflateBounded(source, [&](const std::uint8_t* data, std::size_t n) {
    Arg(call, 2)->SetBlob(NewBlob(session, data, n));
  });
}

std::int32_t DecryptString(rt::Session* session, rt::CallInfo* call) {
  const Bytes source = BlobBytes(session, Arg(call, 0));
  return InflateBounded(source, [&](const std::uint8_t* data, std::size_t n) {
    // The text ends at the first NUL among the inflated bytes.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), n));
    Arg(call, 1)->SetStringText(text.c_str());
  });
}

}  // namespace

PbxStatus CVisualExt::CallMethod(rt::Session* session, rt::ObjectHandle /*scriptObject*/,
                                 std::uint16_t methodIndex, rt::CallInfo* call) {
  rt::Value* result = call->returnValue;
  try {
    switch (methodIndex) {
      case 0: result->SetLong(Photo(session, call, false)); break;
      case 1: result->SetLong(Photo(session, call, true)); break;
      case 2: result->SetStringText(vornis::MachineSerialNumber().c_str()); break;
      case 3: result->SetLong(Encrypt(session, call)); break;
      case 4: result->SetLong(Decrypt(session, call)); break;
      case 5: result->SetLong(EncryptString(session, call)); break;
      case 6: result->SetLong(DecryptString(session, call)); break;
      default: return kUnknownMethod;
    }
  } catch (const std::bad_alloc&) {
    // Large blobs can exhaust a 32-bit process: the script sees zlib's own code for it,
    // the run-time never sees the exception.
    if (methodIndex == 2) result->SetStringText(vornis::kNoAdapterListSerial);
    else result->SetLong(Z_MEM_ERROR);
  }
  return 0;
}

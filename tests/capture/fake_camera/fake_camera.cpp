/*
 * Provides a software camera that DirectShow can find and run inside the test process.
 * Registration registers the class factory with COM and writes one registry key per device;
 * creating such a device goes through Factory to a new Filter. The filter owns a single OutputPin,
 * which settles a fixed RGB32 format and an allocator when the graph connects it. Pause or Run
 * then starts a worker thread that pushes frames of one colour downstream, until Stop, a
 * disconnect or the filter's end joins it. Counters and behaviour switches are process-wide
 * atomics, since test and worker threads share them.
 */
#define STRSAFE_NO_DEPRECATE
#include "fake_camera.h"

#include <dshow.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace fake_camera {
namespace {

// {6C1F4E2A-9B57-4D3E-8A41-2F0C7B9D5E13}
constexpr CLSID kClsid = {0x6c1f4e2a, 0x9b57, 0x4d3e, {0x8a, 0x41, 0x2f, 0x0c, 0x7b, 0x9d, 0x5e, 0x13}};
// The Instance key of DirectShow's video input category; devices are listed from its subkeys.
constexpr wchar_t kCategoryKey[] =
    L"Software\\Classes\\CLSID\\{860BB310-5D01-11d0-BD3B-00A0C911CE86}\\Instance";
constexpr wchar_t kPinName[] = L"Capture";
// Four bytes per pixel keep rows aligned to 32 bits, so no row padding has to be added.
constexpr LONG kFrameBytes = kWidth * kHeight * 4;
// In units of 100 ns, so about 33.3 ms or 30 frames a second. It is only announced in the format;
// the worker paces itself with its own Sleep.
constexpr REFERENCE_TIME kFrameTime = 333333;

std::atomic<int> g_liveFilters{0};
std::atomic<long> g_frames{0};
std::atomic<bool> g_reportsCategory{true};
std::atomic<bool> g_refusesToLeave{false};

VIDEOINFOHEADER Format() {
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = kFrameTime;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = kWidth;
  vih.bmiHeader.biHeight = kHeight;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 32;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = kFrameBytes;
  return vih;
}

// Fills a caller's media type; the format block is the caller's to free.
HRESULT FillMediaType(AM_MEDIA_TYPE* mt) {
  *mt = {};
  mt->majortype = MEDIATYPE_Video;
  mt->subtype = MEDIASUBTYPE_RGB32;
  mt->bFixedSizeSamples = TRUE;
  mt->lSampleSize = kFrameBytes;
  mt->formattype = FORMAT_VideoInfo;
  mt->cbFormat = sizeof(VIDEOINFOHEADER);
  mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  // On this path no format block exists, so a caller has nothing but the structure itself to give
  // back.
  if (!mt->pbFormat) return E_OUTOFMEMORY;
  const VIDEOINFOHEADER vih = Format();
  memcpy(mt->pbFormat, &vih, sizeof vih);
  return S_OK;
}

// A null type or a GUID_NULL field means "no preference". Video with an empty subtype passes, for
// example, while video with any subtype other than RGB32 does not. The format block is not looked
// at.
bool Acceptable(const AM_MEDIA_TYPE* mt) {
  if (!mt) return true;
  const bool major = mt->majortype == GUID_NULL || mt->majortype == MEDIATYPE_Video;
  const bool sub = mt->subtype == GUID_NULL || mt->subtype == MEDIASUBTYPE_RGB32;
  return major && sub;
}

template <class T>
ULONG Drop(T* self, std::atomic<ULONG>& refs) {
  // The new count is kept in a local because refs lives inside the object and is gone after the
  // delete.
  const ULONG n = --refs;
  if (n == 0) delete self;
  return n;
}

class Filter;

// An enumerator over one item (the filter's pin, the pin's media type). `make` hands
// out the item with a reference of its own; `owner` is kept alive meanwhile.
template <class Interface, class Item>
class OneItem final : public Interface {
 public:
  using Make = std::function<HRESULT(Item**)>;
  OneItem(REFIID iid, Make make, IUnknown* owner, ULONG position = 0)
      : iid_(iid), make_(std::move(make)), owner_(owner), position_(position) {
    // EnumPins passes a function that holds a bare pin pointer; this reference to the filter keeps
    // that pointer valid. Media types depend on no object, so their enumerator has no owner.
    if (owner_) owner_->AddRef();
  }
  ~OneItem() {
    if (owner_) owner_->Release();
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == iid_) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return Drop(this, refs_); }
  STDMETHODIMP Next(ULONG count, Item** items, ULONG* fetched) override {
    ULONG n = 0;
    // The item goes out once. Next(3) on a fresh enumerator yields one item, fetched = 1 and
    // S_FALSE; the following call yields none. If make_ fails, the position stays at 0 and the
    // caller can try again.
    if (count > 0 && position_ == 0) {
      const HRESULT hr = make_(&items[0]);
      if (FAILED(hr)) return hr;
      n = 1;
      position_ = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    // Skip(1) from the start lands on 1, the end, and succeeds; Skip(2) lands on 2 and returns
    // S_FALSE. Next serves position 0 only, so both leave nothing to fetch until Reset.
    position_ += count;
    return position_ <= 1 ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Interface** out) override {
    *out = new OneItem(iid_, make_, owner_, position_);
    return S_OK;
  }

 private:
  // Starts at one: that reference belongs to whoever called new.
  std::atomic<ULONG> refs_{1};
  const IID iid_;
  Make make_;
  IUnknown* owner_;
  ULONG position_;
};

HRESULT NewMediaType(AM_MEDIA_TYPE** out) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt || FAILED(FillMediaType(mt))) {
    // Also reached when the first allocation failed; CoTaskMemFree accepts null.
    CoTaskMemFree(mt);
    return E_OUTOFMEMORY;
  }
  *out = mt;
  return S_OK;
}

// The output pin; it lives inside its filter and shares the filter's count.
class OutputPin final : public IPin, public IKsPropertySet {
 public:
  explicit OutputPin(Filter& filter) : filter_(filter) {}
  ~OutputPin() { Disconnect(); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // The caller's type is only checked for compatibility; what the receiver is offered is always
  // the pin's own full format.
  STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver) return E_POINTER;
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    if (!Acceptable(mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    AM_MEDIA_TYPE ours;
    if (FAILED(FillMediaType(&ours))) return E_OUTOFMEMORY;
    HRESULT hr = receiver->ReceiveConnection(this, &ours);
    CoTaskMemFree(ours.pbFormat);
    if (FAILED(hr)) return VFW_E_NO_ACCEPTABLE_TYPES;
    IMemInputPin* input = nullptr;
    hr = receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    IMemAllocator* allocator = nullptr;
    if (SUCCEEDED(hr)) hr = DecideAllocator(input, &allocator);
    // The receiver has already accepted the connection, so it must be told to drop it, or the two
    // sides would disagree. DecideAllocator has released its allocator itself when it fails.
    if (FAILED(hr)) {
      if (input) input->Release();
      receiver->Disconnect();
      return hr;
    }
    // The members are set only after every step succeeded, so peer_, input_ and allocator_ are
    // either all set or all null, which Disconnect relies on. The peer needs a reference of its
    // own; the other two take over those obtained above.
    receiver->AddRef();
    peer_ = receiver;
    input_ = input;
    allocator_ = allocator;
    return S_OK;
  }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  // A graph may disconnect the pin of a running filter when it takes the filter out.
  STDMETHODIMP Disconnect() override {
    // Must come before the lock: StopStreaming takes the same non-recursive mutex. It must also
    // come before the releases, since the worker uses input_ and allocator_ without locking.
    StopStreaming();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!peer_) return S_FALSE;
    allocator_->Release();
    input_->Release();
    peer_->Release();
    allocator_ = nullptr;
    input_ = nullptr;
    peer_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP ConnectedTo(IPin** pin) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *pin = peer_;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!peer_) {
      *mt = {};
      return VFW_E_NOT_CONNECTED;
    }
    return FillMediaType(mt);
  }
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_OUTPUT;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR* id) override {
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
    if (!*id) return E_OUTOFMEMORY;
    // The size of the array includes the terminating zero: 8 wide characters, 16 bytes. The caller
    // frees the copy.
    memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
  }
  // Stricter than Acceptable: the question is about a complete type, so null and GUID_NULL are
  // turned down.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override {
    return mt && mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_RGB32 ? S_OK
                                                                                       : S_FALSE;
  }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** out) override {
    *out = new OneItem<IEnumMediaTypes, AM_MEDIA_TYPE>(IID_IEnumMediaTypes, NewMediaType, nullptr);
    return S_OK;
  }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IKsPropertySet: the pin category is all it answers.
  STDMETHODIMP Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) override {
    return E_PROP_SET_UNSUPPORTED;
  }
  STDMETHODIMP Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD size,
                   DWORD* returned) override {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (returned) *returned = sizeof(GUID);
    // A call without a buffer just asks for the size, which has been stored by now.
    if (!data) return S_OK;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
  }
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

  // Streaming, driven by the filter's state changes.
  void StartStreaming() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unconnected pin has no allocator, so its filter changes state without sending frames. A
    // worker that already runs is kept, which makes Run after Pause harmless.
    if (!allocator_ || worker_.joinable()) return;
    // Has to precede the thread: GetBuffer fails on an allocator that is not committed, and the
    // worker would end at once.
    if (FAILED(allocator_->Commit())) return;
    // Still true from the last stop; left so, a restarted worker would leave its loop before the
    // first frame.
    stop_ = false;
    worker_ = std::thread([this] { Deliver(); });
  }
  void StopStreaming() {
    IMemAllocator* allocator = nullptr;
    {
      // The lock covers only the check and the flag, not the wait for the worker, so calls into
      // the pin are not blocked meanwhile. The allocator pointer stays valid because Disconnect
      // releases it only after this method returns.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!worker_.joinable()) return;
      stop_ = true;
      allocator = allocator_;
    }
    allocator->Decommit();  // wakes a worker waiting for a free buffer
    worker_.join();
  }

 private:
  static HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** out) {
    IMemAllocator* allocator = nullptr;
    // The receiver's own allocator is preferred; the standard memory allocator steps in when it
    // offers none.
    if (FAILED(input->GetAllocator(&allocator))) {
      const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IMemAllocator, reinterpret_cast<void**>(&allocator));
      if (FAILED(hr)) return hr;
    }
    // Three buffers of one frame each, alignment 1, no prefix.
    ALLOCATOR_PROPERTIES wanted = {3, kFrameBytes, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = allocator->SetProperties(&wanted, &actual);
    // An allocator may grant something other than what was asked; with a smaller buffer the
    // worker's pixel loop would write past its end.
    if (SUCCEEDED(hr) && actual.cbBuffer < kFrameBytes) hr = E_FAIL;
    // FALSE says the samples are not read-only, so the receiver may change them in place.
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr)) {
      allocator->Release();
      return hr;
    }
    *out = allocator;
    return S_OK;
  }

  void Deliver() {
    // COM is initialised per thread; the multithreaded apartment needs no message loop, and this
    // worker has none.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!stop_) {
      IMediaSample* sample = nullptr;
      // The second way out of the loop: after Decommit this fails, even if the worker was waiting
      // here for a free buffer.
      if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0))) break;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      auto* pixels = reinterpret_cast<std::uint32_t*>(data);
      for (LONG i = 0; i < kWidth * kHeight; ++i) pixels[i] = kColour;
      // The buffer may be larger than a frame, so the used length is stated.
      sample->SetActualDataLength(kFrameBytes);
      sample->SetSyncPoint(TRUE);
      // Only frames the receiver accepted are counted. Receive can block while the renderer holds
      // a frame in the paused state.
      if (SUCCEEDED(input_->Receive(sample))) ++g_frames;
      // Returns the buffer to the allocator; with three buffers, kept samples would soon leave
      // GetBuffer waiting.
      sample->Release();
      Sleep(30);
    }
    CoUninitialize();
  }

  Filter& filter_;
  std::mutex mutex_;
  IPin* peer_ = nullptr;
  IMemInputPin* input_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
  std::thread worker_;
  // Atomic because the worker reads it without taking the mutex.
  std::atomic<bool> stop_{false};
};

class Filter final : public IBaseFilter {
 public:
  Filter() { ++g_liveFilters; }
  ~Filter() {
    // Joins the worker while the filter is still whole; the pin's own destructor drops the
    // connection afterwards.
    pin_.StopStreaming();
    if (clock_) clock_->Release();
    --g_liveFilters;
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // These interfaces form one inheritance chain, so the same pointer serves them all.
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter ||
        iid == IID_IBaseFilter) {
      *out = static_cast<IBaseFilter*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return Drop(this, refs_); }

  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = kClsid;
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    // Returns only once the worker has ended, so no frame follows a completed Stop.
    pin_.StopStreaming();
    state_ = State_Stopped;
    return S_OK;
  }
  // Frames flow from Pause on, as from a source that can cue; the renderer holds the
  // first one until the graph runs.
  STDMETHODIMP Pause() override {
    pin_.StartStreaming();
    state_ = State_Paused;
    return S_OK;
  }
  STDMETHODIMP Run(REFERENCE_TIME) override {
    pin_.StartStreaming();
    state_ = State_Running;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
  }
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override {
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins** out) override {
    IPin* pin = &pin_;
    auto make = [pin](IPin** item) {
      pin->AddRef();
      *item = pin;
      return S_OK;
    };
    *out = new OneItem<IEnumPins, IPin>(IID_IEnumPins, make, this);
    return S_OK;
  }
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override {
    if (id && wcscmp(id, kPinName) == 0) {
      *pin = &pin_;
      pin_.AddRef();
      return S_OK;
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    *info = {};
    // The structure was zeroed and one character is held back, so a cut name still ends in a zero.
    wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
  }
  // The graph holds the filter, so the filter must not hold the graph.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
    // Only leaving can be refused, that is a null graph while joined; entering a graph works
    // either way.
    if (!graph && graph_ && g_refusesToLeave) return E_FAIL;
    graph_ = graph;
    name_ = name ? name : L"";
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  IBaseFilter* AsFilter() { return this; }

 private:
  std::atomic<ULONG> refs_{1};
  OutputPin pin_{*this};
  FILTER_STATE state_ = State_Stopped;
  IReferenceClock* clock_ = nullptr;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
};

// The pin has two COM bases, so each answer is cast to the right one, and IUnknown always gives
// the IPin pointer. The switch is read on each request, so it also affects pins that exist
// already; with it off, the pin cannot report its capture category.
STDMETHODIMP OutputPin::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *out = static_cast<IPin*>(this);
  } else if (iid == IID_IKsPropertySet && g_reportsCategory) {
    *out = static_cast<IKsPropertySet*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}
// A reference to the pin is one to the filter, so a held pin keeps the whole filter alive and
// visible in LiveFilters.
STDMETHODIMP_(ULONG) OutputPin::AddRef() { return filter_.AddRef(); }
STDMETHODIMP_(ULONG) OutputPin::Release() { return filter_.Release(); }
STDMETHODIMP OutputPin::QueryPinInfo(PIN_INFO* info) {
  info->pFilter = filter_.AsFilter();
  filter_.AddRef();
  info->dir = PINDIR_OUTPUT;
  wcsncpy(info->achName, kPinName, MAX_PIN_NAME - 1);
  info->achName[MAX_PIN_NAME - 1] = L'\0';
  return S_OK;
}

class Factory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Static: it lives as long as the process.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Filter* filter = new Filter();
    const HRESULT hr = filter->QueryInterface(iid, out);
    // Drops the creator's reference: the count goes 1, 2, 1 when the interface was handed out, and
    // 1, 0 when it was refused, which deletes the filter.
    filter->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

std::wstring ClsidText() {
  wchar_t text[64] = {};
  StringFromGUID2(kClsid, text, 64);
  return text;
}

void SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  // The size is in bytes and includes the terminating zero: a value of 3 characters is stored as 8
  // bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

Registration::Registration(std::vector<Device> devices) : devices_(std::move(devices)) {
  if (FAILED(CoRegisterClassObject(kClsid, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                   &cookie_)))
    return;
  ok_ = true;
  for (const Device& device : devices_) {
    const std::wstring path = std::wstring(kCategoryKey) + L"\\" + device.key;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      // One failed key makes ok() false, but the remaining devices are still written.
      ok_ = false;
      continue;
    }
    SetText(key, L"CLSID", ClsidText());
    // Without a name the value is left out altogether, rather than written empty.
    if (device.friendlyName) SetText(key, L"FriendlyName", *device.friendlyName);
    SetText(key, L"DevicePath", device.devicePath);
    RegCloseKey(key);
  }
}

Registration::~Registration() {
  for (const Device& device : devices_) {
    const std::wstring path = std::wstring(kCategoryKey) + L"\\" + device.key;
    // Registry keys outlive the process, so they stay behind unless this destructor runs.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
  }
  if (cookie_) CoRevokeClassObject(cookie_);
}

// Takes effect at once for existing filters too, and lasts until the next call.
void SetBehaviour(const Behaviour& behaviour) {
  g_reportsCategory = behaviour.reportsCategory;
  g_refusesToLeave = behaviour.refusesToLeave;
}

int LiveFilters() { return g_liveFilters; }
// A running total that is never set back, so callers compare it with an earlier reading.
long DeliveredFrames() { return g_frames; }

}  // namespace fake_camera

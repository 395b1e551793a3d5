#define STRSAFE_NO_DEPRECATE
#include "capture_graph.h"

#include <d3d9.h>
#include <dshow.h>
#include <vmr9.h>
#include <vornis/unique_resource.h>
#include <wrl/client.h>

#include <utility>
#include <vector>

#include "capture_testing.h"

namespace vornis::capture_graph {
namespace {

using Microsoft::WRL::ComPtr;

// Where a subclassed window keeps the procedure it had before, so that the video
// window procedure can pass messages on even for a window it no longer manages.
constexpr char kPreviousProcProperty[] = "vornis.capture.wndproc";

struct Device {
  std::wstring friendlyName;
  std::wstring devicePath;
};

struct GraphState {
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IVMRWindowlessControl9> windowless;
  ComPtr<IMediaControl> mediaControl;
  std::vector<Device> devices;
  bool running = false;
  HWND videoWindow = nullptr;
  WNDPROC previousProc = nullptr;
  bool comInitialised = false;

  ~GraphState();
};

GraphState g_state;
testing::WindowlessWrapper g_windowlessWrapper = nullptr;

// The loader lock is held while the library leaves the process.
bool ProcessIsExiting() {
  using ShutdownQuery = BOOLEAN(WINAPI*)();
  static const auto query = reinterpret_cast<ShutdownQuery>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return query && query();
}

bool IsOurs(HWND window) {
  return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)) == VideoWindowProc;
}

// Another procedure that subclassed the window after us still calls ours, so ours
// stays in its chain and only passes messages on from then on.
void RestoreVideoWindow(GraphState& state) {
  HWND window = std::exchange(state.videoWindow, nullptr);
  state.previousProc = nullptr;
  if (!window || !IsWindow(window) || !IsOurs(window)) return;
  SetWindowLongPtrA(window, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(GetPropA(window, kPreviousProcProperty)));
  RemovePropA(window, kPreviousProcProperty);
}

// A window that still has our procedure somewhere in its chain is not subclassed
// again: its previous procedure would then lead back to ours for ever.
void SubclassVideoWindow(GraphState& state, HWND window) {
  if (!IsWindow(window)) return;
  if (!GetPropA(window, kPreviousProcProperty)) {
    const LONG_PTR previous = GetWindowLongPtrA(window, GWLP_WNDPROC);
    if (!previous || !SetPropA(window, kPreviousProcProperty, reinterpret_cast<HANDLE>(previous)))
      return;
    if (!SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(VideoWindowProc))) {
      RemovePropA(window, kPreviousProcProperty);
      return;
    }
  }
  state.videoWindow = window;
  state.previousProc = reinterpret_cast<WNDPROC>(GetPropA(window, kPreviousProcProperty));
}

void InvalidateVideoWindow(const GraphState& state) {
  if (state.videoWindow && state.previousProc) InvalidateRect(state.videoWindow, nullptr, TRUE);
}

void FitVideoToWindow(IVMRWindowlessControl9* control, HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  control->SetVideoPosition(nullptr, &client);
}

// The order of the releases matters to the renderer: its control before the graph.
void ReleaseGraph(GraphState& state) {
  state.windowless.Reset();
  state.mediaControl.Reset();
  state.renderer.Reset();
  state.graph.Reset();
  state.builder.Reset();
}

// Runs while the library leaves the process, under the loader lock. Releasing the
// graph there waits for DirectShow's own threads, which need that lock to end: it
// hangs, at process exit and on an unload on purpose alike. So the graph's references
// are left to the process (DestroyCaptureGraph is the release); only the window,
// whose procedure is about to leave with the library, gets its own back.
GraphState::~GraphState() {
  windowless.Detach();
  mediaControl.Detach();
  renderer.Detach();
  graph.Detach();
  builder.Detach();
  if (!ProcessIsExiting()) RestoreVideoWindow(*this);
}

HRESULT EnumerateVideoDevices(ComPtr<IEnumMoniker>& monikers) {
  ComPtr<ICreateDevEnum> deviceEnumerator;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(&deviceEnumerator));
  if (FAILED(hr)) return hr;
  hr = deviceEnumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory,
                                               monikers.ReleaseAndGetAddressOf(), 0);
  if (hr == S_FALSE || (SUCCEEDED(hr) && !monikers)) return VFW_E_NOT_FOUND;
  return hr;
}

// Empty when the value cannot be read or is no text.
std::wstring ReadText(IPropertyBag* properties, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::wstring text;
  if (SUCCEEDED(properties->Read(name, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal)
    text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

void FillDeviceList(IEnumMoniker* monikers, std::vector<Device>& devices) {
  devices.clear();
  ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> properties;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties)))) continue;
    devices.push_back({ReadText(properties.Get(), L"FriendlyName"),
                       ReadText(properties.Get(), L"DevicePath")});
  }
}

std::string ToMultiByte(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        size, nullptr, nullptr);
  return out;
}

std::wstring ToWide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(),
                        size);
  return out;
}

// The source filter of the present device with exactly that path, or null.
ComPtr<IBaseFilter> FindDeviceFilter(const std::wstring& devicePath) {
  ComPtr<IBaseFilter> source;
  ComPtr<IEnumMoniker> monikers;
  if (devicePath.empty() || FAILED(EnumerateVideoDevices(monikers))) return source;
  const UniqueBstr wanted(
      SysAllocStringLen(devicePath.data(), static_cast<UINT>(devicePath.size())));
  ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> properties;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&properties)))) continue;
    VARIANT path;
    VariantInit(&path);
    const bool equal = SUCCEEDED(properties->Read(L"DevicePath", &path, nullptr)) &&
                       path.vt == VT_BSTR &&
                       VarBstrCmp(path.bstrVal, wanted.get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
    VariantClear(&path);
    if (equal) {
      moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&source));
      break;
    }
  }
  return source;
}

// Takes an earlier renderer out, so the graph never holds two.
void DropRenderer(GraphState& state) {
  if (state.graph && state.renderer) state.graph->RemoveFilter(state.renderer.Get());
  state.windowless.Reset();
  state.renderer.Reset();
  RestoreVideoWindow(state);
}

}  // namespace

HRESULT InitializeCaptureGraph() {
  ComPtr<IEnumMoniker> monikers;
  const HRESULT hr = EnumerateVideoDevices(monikers);
  // An unplugged camera must not stay listed.
  if (hr == VFW_E_NOT_FOUND) g_state.devices.clear();
  if (FAILED(hr)) return hr;
  FillDeviceList(monikers.Get(), g_state.devices);
  return S_OK;
}

std::string DeviceListText() {
  std::string text;
  for (const Device& device : g_state.devices) {
    text += ToMultiByte(device.friendlyName);
    text += '|';
    text += ToMultiByte(device.devicePath);
    text += '@';
  }
  return text;
}

HRESULT BuildCaptureGraph() {
  DestroyCaptureGraph();
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  g_state.comInitialised = init == S_OK || init == S_FALSE;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(&g_state.builder));
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&g_state.graph));
  if (FAILED(hr)) {
    g_state.builder.Reset();
    return hr;
  }
  return g_state.builder->SetFiltergraph(g_state.graph.Get());
}

HRESULT AddRenderFilter(HWND window) {
  DropRenderer(g_state);
  ComPtr<IBaseFilter> renderer;
  HRESULT hr = CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_ALL,
                                IID_PPV_ARGS(&renderer));
  if (FAILED(hr)) return hr;
  ComPtr<IVMRFilterConfig9> config;
  hr = renderer.As(&config);
  if (SUCCEEDED(hr)) hr = config->SetRenderingMode(VMR9Mode_Windowless);
  ComPtr<IVMRWindowlessControl9> control;
  if (SUCCEEDED(hr)) hr = renderer.As(&control);
  // A renderer out of windowless mode would open a window of its own.
  if (FAILED(hr)) return hr;
  if (g_windowlessWrapper) {
    // The wrapper's reference is handed over as it is. ComPtr::Attach of this tool
    // chain adds one of its own, which would keep the renderer and its Direct3D device
    // alive after the graph is released.
    ComPtr<IVMRWindowlessControl9> wrapped;
    *wrapped.GetAddressOf() = g_windowlessWrapper(control.Get());
    control.Swap(wrapped);
  }

  control->SetVideoClippingWindow(window);
  FitVideoToWindow(control.Get(), window);
  g_state.renderer = renderer;
  g_state.windowless = control;
  SubclassVideoWindow(g_state, window);
  if (!g_state.graph) return E_UNEXPECTED;
  return g_state.graph->AddFilter(renderer.Get(), nullptr);
}

HRESULT AddCaptureFilter(const std::string& devicePath) {
  const ComPtr<IBaseFilter> source = FindDeviceFilter(ToWide(devicePath));
  if (!source || !g_state.graph) return E_UNEXPECTED;
  HRESULT hr = g_state.graph->AddFilter(source.Get(), nullptr);
  if (FAILED(hr)) return hr;
  if (!g_state.builder || !g_state.renderer) return E_UNEXPECTED;
  hr = g_state.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.Get(),
                                     nullptr, g_state.renderer.Get());
  if (FAILED(hr)) g_state.graph->RemoveFilter(source.Get());
  return hr;
}

HRESULT Start() {
  if (!g_state.mediaControl && g_state.graph) g_state.graph.As(&g_state.mediaControl);
  if (!g_state.mediaControl) return E_UNEXPECTED;
  const HRESULT hr = g_state.mediaControl->Run();
  if (SUCCEEDED(hr)) g_state.running = true;
  else InvalidateVideoWindow(g_state);
  return hr;
}

HRESULT Stop() {
  if (!g_state.mediaControl) return E_UNEXPECTED;
  const HRESULT hr = g_state.mediaControl->Stop();
  if (SUCCEEDED(hr)) g_state.running = false;
  InvalidateVideoWindow(g_state);
  return hr;
}

HRESULT ResetCaptureGraph() {
  if (!g_state.graph) return E_UNEXPECTED;
  ComPtr<IEnumFilters> filters;
  HRESULT hr = g_state.graph->EnumFilters(&filters);
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IVMRFilterConfig9> renderer;
    if (SUCCEEDED(filter.As(&renderer))) continue;
    // A filter that will not go would come first again after every restart.
    hr = g_state.graph->RemoveFilter(filter.Get());
    if (FAILED(hr)) return hr;
    hr = filters->Reset();
    if (FAILED(hr)) return hr;
  }
  return hr;
}

void DestroyCaptureGraph() {
  // A graph released while it runs keeps delivering to a renderer on its way out.
  if (g_state.mediaControl) g_state.mediaControl->Stop();
  g_state.running = false;
  RestoreVideoWindow(g_state);
  ReleaseGraph(g_state);
  if (std::exchange(g_state.comInitialised, false)) CoUninitialize();
}

HRESULT GetVideoSize(LONG* width, LONG* height) {
  if (!g_state.windowless || !g_state.running) return E_UNEXPECTED;
  LONG w = 0, h = 0, aspectWidth = 0, aspectHeight = 0;
  const HRESULT hr = g_state.windowless->GetNativeVideoSize(&w, &h, &aspectWidth, &aspectHeight);
  if (FAILED(hr)) return hr;
  *width = w;
  *height = h;
  return hr;
}

HRESULT GetCurrentImage(BYTE** image) {
  if (!g_state.windowless || !g_state.running) return E_UNEXPECTED;
  BYTE* dib = nullptr;
  const HRESULT hr = g_state.windowless->GetCurrentImage(&dib);
  if (FAILED(hr)) return hr;
  if (!dib) return E_POINTER;
  *image = dib;
  return hr;
}

bool ImageAddressAsLong(const void* image, std::int32_t* value) {
  const auto address = reinterpret_cast<std::intptr_t>(image);
  if (static_cast<std::intptr_t>(static_cast<std::int32_t>(address)) != address) return false;
  *value = static_cast<std::int32_t>(address);
  return true;
}

LRESULT CALLBACK VideoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetPropA(window, kPreviousProcProperty));
  if (window == g_state.videoWindow) {
    IVMRWindowlessControl9* control = g_state.windowless.Get();
    switch (message) {
      case WM_SIZE:
      case WM_WINDOWPOSCHANGED:
        if (control) FitVideoToWindow(control, window);
        break;
      case WM_PAINT:
        if (control && g_state.running) {
          PAINTSTRUCT paint;
          HDC dc = BeginPaint(window, &paint);
          control->RepaintVideo(window, dc);
          EndPaint(window, &paint);
        }
        break;
      case WM_ERASEBKGND:
        if (g_state.running) return 1;
        break;
      case WM_DISPLAYCHANGE:
        if (control) control->DisplayModeChanged();
        break;
      case WM_NCDESTROY:
        g_state.videoWindow = nullptr;
        g_state.previousProc = nullptr;
        break;
      default:
        break;
    }
  }
  if (message == WM_NCDESTROY) RemovePropA(window, kPreviousProcProperty);
  return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                  : DefWindowProcA(window, message, wParam, lParam);
}

namespace testing {
void SetWindowlessWrapper(WindowlessWrapper wrapper) { g_windowlessWrapper = wrapper; }

int FilterCount() {
  if (!g_state.graph) return -1;
  ComPtr<IEnumFilters> filters;
  if (FAILED(g_state.graph->EnumFilters(&filters))) return -1;
  int count = 0;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) ++count;
  return count;
}
}  // namespace testing

}  // namespace vornis::capture_graph

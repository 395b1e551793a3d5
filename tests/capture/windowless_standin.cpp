/*
 * Decorates a VMR9 windowless control: Wrap returns a Control that holds its own reference to the
 * renderer's object and forwards calls to it, except that GetCurrentImage paints a picture of the
 * native size itself. Three of the forwarded calls, and the last picture, leave a trace in
 * g_counts, which all Controls share and a test reaches through counts(). LiveControls rises on
 * construction and falls on the final Release, so it shows whether callers have let go.
 */
#define STRSAFE_NO_DEPRECATE
#include "windowless_standin.h"

#include <d3d9.h>
#include <dshow.h>
#include <vmr9.h>

#include <atomic>
#include <cstring>

#include "fake_camera/fake_camera.h"

namespace windowless_standin {
namespace {

Counts g_counts;
std::atomic<int> g_liveControls{0};

class Control final : public IVMRWindowlessControl9 {
 public:
  explicit Control(IVMRWindowlessControl9* inner) : inner_(inner) {
    inner_->AddRef();
    ++g_liveControls;
  }
  ~Control() {
    inner_->Release();
    --g_liveControls;
  }

  // A request for either of these two must yield the wrapper, or the caller would bypass the
  // counting. Any other interface comes from the inner object and does not keep this wrapper
  // alive.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IVMRWindowlessControl9) {
      *out = static_cast<IVMRWindowlessControl9*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG* aw, LONG* ah) override {
    return inner_->GetNativeVideoSize(w, h, aw, ah);
  }
  STDMETHODIMP GetMinIdealVideoSize(LONG* w, LONG* h) override {
    return inner_->GetMinIdealVideoSize(w, h);
  }
  STDMETHODIMP GetMaxIdealVideoSize(LONG* w, LONG* h) override {
    return inner_->GetMaxIdealVideoSize(w, h);
  }
  STDMETHODIMP SetVideoPosition(const RECT* source, const RECT* dest) override {
    ++g_counts.setVideoPosition;
    return inner_->SetVideoPosition(source, dest);
  }
  STDMETHODIMP GetVideoPosition(RECT* source, RECT* dest) override {
    return inner_->GetVideoPosition(source, dest);
  }
  STDMETHODIMP GetAspectRatioMode(DWORD* mode) override { return inner_->GetAspectRatioMode(mode); }
  STDMETHODIMP SetAspectRatioMode(DWORD mode) override { return inner_->SetAspectRatioMode(mode); }
  STDMETHODIMP SetVideoClippingWindow(HWND window) override {
    return inner_->SetVideoClippingWindow(window);
  }
  STDMETHODIMP RepaintVideo(HWND window, HDC dc) override {
    ++g_counts.repaintVideo;
    return inner_->RepaintVideo(window, dc);
  }
  STDMETHODIMP DisplayModeChanged() override {
    ++g_counts.displayModeChanged;
    return inner_->DisplayModeChanged();
  }
  // On success the caller owns the block and frees it with CoTaskMemFree; on failure *dib is left
  // alone. For 176 x 144 the block is 40 + 25344 * 4 = 101416 bytes, header first and pixels
  // straight after it.
  STDMETHODIMP GetCurrentImage(BYTE** dib) override {
    LONG width = 0, height = 0, aw = 0, ah = 0;
    const HRESULT hr = inner_->GetNativeVideoSize(&width, &height, &aw, &ah);
    if (FAILED(hr)) return hr;
    // Tested before the casts to SIZE_T, which would turn a negative size into a huge one.
    if (width <= 0 || height <= 0) return E_FAIL;
    const SIZE_T pixels = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height);
    auto* image = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + pixels * 4));
    if (!image) return E_OUTOFMEMORY;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height means bottom-up rows, which makes no difference to a solid colour. Rows of
    // 32-bit pixels need no padding.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(pixels * 4);
    std::memcpy(image, &header, sizeof header);
    auto* out = reinterpret_cast<std::uint32_t*>(image + sizeof header);
    for (SIZE_T i = 0; i < pixels; ++i) out[i] = fake_camera::kColour;
    // For comparing addresses only, as the caller may already have freed the block.
    g_counts.lastImage = image;
    *dib = image;
    return S_OK;
  }
  STDMETHODIMP SetBorderColor(COLORREF colour) override { return inner_->SetBorderColor(colour); }
  STDMETHODIMP GetBorderColor(COLORREF* colour) override { return inner_->GetBorderColor(colour); }

 private:
  // Starts at one, so the pointer from Wrap already carries the caller's reference.
  std::atomic<ULONG> refs_{1};
  IVMRWindowlessControl9* inner_;
};

}  // namespace

// The argument must not be null, since the constructor calls AddRef on it. The caller's own
// reference to it stays the caller's to release.
IVMRWindowlessControl9* Wrap(IVMRWindowlessControl9* renderers) { return new Control(renderers); }
Counts& counts() { return g_counts; }
int LiveControls() { return g_liveControls; }

}  // namespace windowless_standin

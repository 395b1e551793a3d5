// Ends its process with a running graph held by the loaded library: the library's
// leaving must neither hang nor crash the exit. Exit code 0 when the graph ran.
#include <windows.h>

#include <optional>

#include "fake_camera/fake_camera.h"
#include "script_host.h"
#include "win_test_support.h"

using script_host::Arg;

// Builds a capture graph on a fake camera by calling methods 2 to 5 in order, waits for two more
// frames and ends the process with the graph still running. Exit codes tell where it stopped: 2
// for COM, 3 for the setup, 10 plus the method number for a refused step (15 for method 5), 4 when
// frames stay away.
int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  HWND window = CreateWindowA("STATIC", "video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                              nullptr, nullptr, nullptr, nullptr);
  std::optional<fake_camera::Registration> camera(
      std::in_place, std::vector<fake_camera::Device>{{L"vornis_exit0", L"Exit", L"exit#0"}});
  script_host::ExtensionLibrary library;
  script_host::Host host;
  script_host::ObjectPtr capture = library.Create(host, "u_cst_capture");
  if (!window || !camera->ok() || !capture) return 3;
  const std::vector<std::pair<int, std::vector<Arg>>> steps = {
      {2, {}},
      {3, {Arg::Long(static_cast<std::int32_t>(reinterpret_cast<LONG_PTR>(window)))}},
      {4, {Arg::Text("exit#0")}},
      {5, {}},
  };
  for (const auto& [method, args] : steps) {
    if (host.Call(capture.get(), nullptr, static_cast<std::uint16_t>(method), args)
            .result().Text() != "OK")
      return 10 + method;
  }
  const long frames = fake_camera::DeliveredFrames();
  const ULONGLONG deadline = GetTickCount64() + 5000ull * test_support::TimeScale();
  while (fake_camera::DeliveredFrames() < frames + 2 && GetTickCount64() < deadline) Sleep(10);
  // ExitProcess runs no destructors of main's locals, so the registration is undone by hand here,
  // while library and capture stay held on purpose.
  camera.reset();
  ExitProcess(fake_camera::DeliveredFrames() >= frames + 2 ? 0 : 4);
}

// A camera for the tests: a small DirectShow source filter that this test process
// serves itself (class factory registered with COM in the process) and that appears
// among the video input devices through its registry entries. Its one output pin
// reports the capture pin category and delivers solid frames of kWidth x kHeight in
// kColour (32-bit RGB, 0x00RRGGBB) about thirty times a second.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fake_camera {

inline constexpr LONG kWidth = 176;
inline constexpr LONG kHeight = 144;
inline constexpr std::uint32_t kColour = 0x0033AA55;

struct Device {
  std::wstring key;                          // name of its registry entry
  std::optional<std::wstring> friendlyName;  // nullopt: the entry has no such value
  std::wstring devicePath;
};

// While it lives, the devices are listed in the video input category and bind to the
// fake filter. Needs COM on the calling thread; the devices bind in its apartment.
class Registration {
 public:
  explicit Registration(std::vector<Device> devices);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<Device> devices_;
  DWORD cookie_ = 0;
  bool ok_ = false;
};

// How the filters behave from now on, to show a graph's failure paths.
struct Behaviour {
  bool reportsCategory = true;  // false: the pin answers no category, so no preview can be built
  bool refusesToLeave = false;  // true: the filter refuses to leave its graph
};
void SetBehaviour(const Behaviour& behaviour);

// Fake filters that exist now (made and not yet released).
int LiveFilters();
// Frames delivered downstream since the process started.
long DeliveredFrames();

}  // namespace fake_camera

// Stands in for the renderer's windowless control where the platform's falls short:
// GetCurrentImage (a stub under Wine) hands out a packed DIB of the native video size
// in the fake camera's colour; everything else goes to the renderer's own control,
// and the calls that the video window procedure makes are counted.
#pragma once

#include <windows.h>

struct IVMRWindowlessControl9;

namespace windowless_standin {

struct Counts {
  int setVideoPosition = 0;
  int repaintVideo = 0;
  int displayModeChanged = 0;
  const BYTE* lastImage = nullptr;  // the last image handed out
};

// For capture_graph::testing::SetWindowlessWrapper.
IVMRWindowlessControl9* Wrap(IVMRWindowlessControl9* renderers);
Counts& counts();
// Stand-ins made and not yet released: each holds the renderer's own control.
int LiveControls();

}  // namespace windowless_standin

// The one DirectShow preview graph of the process that every u_cst_capture object
// drives: the chosen camera feeds a Video Mixing Renderer 9 that draws, windowless,
// into a window of the application.
//
// Every function runs on the thread of the script call and answers a COM result: 0
// or more is success. A part of the graph that a function needs and that is missing
// gives E_UNEXPECTED. Nothing is locked: one script thread drives the graph.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vornis::capture_graph {

// Refills the device list with the video input devices present now, in enumeration
// order. VFW_E_NOT_FOUND when there is none (the list is then empty); another
// failure of the enumeration leaves the list as it was. COM must already be
// initialised on this thread.
HRESULT InitializeCaptureGraph();

// "name|path@" for every entry of the device list, in the thread's ANSI code page;
// empty when the list is empty.
std::string DeviceListText();

// Tears down any graph that exists, then makes a filter graph with a capture graph
// builder working on it. Asks for the multithreaded apartment; in a thread already
// in a single-threaded one the objects live there and COM is not uninitialised later.
HRESULT BuildCaptureGraph();

// Makes the windowless renderer that draws into the window, subclasses the window
// and adds the renderer to the graph. A renderer added earlier is taken out first.
// Fails when windowless mode cannot be set (nothing is kept then) or when no graph
// has been built (the renderer and the subclassing are kept then).
HRESULT AddRenderFilter(HWND window);

// Adds the video input device whose device path equals the text (letter case counts;
// an empty text matches none) and builds its preview into the renderer. When the
// preview cannot be built the device is taken out of the graph again.
HRESULT AddCaptureFilter(const std::string& devicePath);

HRESULT Start();
// Stops the graph; the video window is repainted with its background in either case.
HRESULT Stop();

// Takes every filter but the renderer out of the graph. Ends with the failure of the
// first filter that cannot be taken out.
HRESULT ResetCaptureGraph();

// Stops the graph, gives the video window its procedure back (when nothing has
// subclassed it after us) and releases the whole graph. Safe to call at any time.
void DestroyCaptureGraph();

// Native size of the video; needs a running graph.
HRESULT GetVideoSize(LONG* width, LONG* height);
// Packed device-independent bitmap of the picture shown now, in memory of the COM
// task allocator that the caller frees with CoTaskMemFree; needs a running graph.
HRESULT GetCurrentImage(BYTE** image);

// The image's address as the script's 32-bit long. False when the address does not
// survive the trip through a long (only possible in a 64-bit build).
bool ImageAddressAsLong(const void* image, std::int32_t* value);

LRESULT CALLBACK VideoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vornis::capture_graph

// u_cst_paint: a control that scripts paint into through its "onpaint" event.
#pragma once

#include "object_base.h"

class CVisualExt3 : public vornis::SelfDeleting<IPBX_VisualObject> {
 public:
  CVisualExt3(rt::Session* session, rt::ObjectHandle scriptObject)
      : session_(session), scriptObject_(scriptObject) {}
  // Takes the object off its window, which may outlive it.
  ~CVisualExt3() override;

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;
  const char* WindowClassName() override;
  HWND CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HINSTANCE instance) override;

  // Draws the client area off screen through the script's "onpaint" and copies it to
  // the screen in one step.
  void Paint(HDC target, const RECT& client);

 private:
  void TriggerOnPaint(HDC memory);

  // The run-time's; kept as plain references, never released.
  rt::Session* session_;
  rt::ObjectHandle scriptObject_;
  HWND window_ = nullptr;
};

// Window procedure of the class "PBVisualExt3", registered when the library attaches.
LRESULT CALLBACK PaintSurfaceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

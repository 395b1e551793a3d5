// u_cst_zaz: the fingerprint reader control; enrols fingers and identifies a finger
// among stored templates on a worker thread.
#pragma once

#include "object_base.h"

class MyZazDev : public IPBX_VisualObject {
 public:
  MyZazDev(rt::Session* session, rt::ObjectHandle scriptObject)
      : session_(session), scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;
  // Ends the running worker first, then deletes the object.
  void Destroy() override;
  const char* WindowClassName() override;
  HWND CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HINSTANCE instance) override;

 private:
  [[maybe_unused]] rt::Session* session_;
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
  HWND window_ = nullptr;
};

// Window procedure of the class "MyZazDevClass", registered when the library attaches.
LRESULT CALLBACK ZazDeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

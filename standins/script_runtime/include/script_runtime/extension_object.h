// Stand-in for the script run-time's base interfaces of extension objects.
//
// Every script-facing class of an extension derives from IPBX_NonVisualObject or
// IPBX_VisualObject. The run-time calls them through their virtual tables, so the
// order of the virtual operations below is part of the interface.
#pragma once

#include <windows.h>

#include <cstdint>

#include "script_runtime/session.h"

// Status that a method call hands back to the run-time; 0 is "handled".
using PbxStatus = std::int32_t;

class IPBX_UserObject {
 public:
  // method call
  virtual PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                               std::uint16_t methodIndex, rt::CallInfo* call) = 0;
  // destroy: the object ends itself
  virtual void Destroy() = 0;
  virtual ~IPBX_UserObject() = default;
};

class IPBX_NonVisualObject : public IPBX_UserObject {};

class IPBX_VisualObject : public IPBX_UserObject {
 public:
  virtual const char* WindowClassName() = 0;
  virtual HWND CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y,
                             int width, int height, HWND parent, HINSTANCE instance) = 0;
  // -1: the message raises no script event.
  virtual int EventIdOf(HWND /*window*/, UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return -1;
  }
};

// Exported entry points of an extension library, as the run-time finds them.
using PbxGetVersionFn = std::uint32_t(__stdcall*)();
using PbxGetDescriptionFn = const char*(__stdcall*)();
using PbxCreateNonVisualObjectFn = std::int32_t(__stdcall*)(rt::Session* session,
                                                             rt::ObjectHandle scriptObject,
                                                             const char* className,
                                                             IPBX_NonVisualObject** object);
using PbxCreateVisualObjectFn = std::int32_t(__stdcall*)(rt::Session* session,
                                                          rt::ObjectHandle scriptObject,
                                                          const char* className,
                                                          IPBX_VisualObject** object);

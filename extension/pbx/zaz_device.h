// u_cst_zaz: the fingerprint reader control; enrols fingers and identifies a finger
// among stored templates on a worker thread.
#pragma once

#include <memory>
#include <vector>

#include "object_base.h"
#include "script_call.h"
#include "zaz_worker.h"

class MyZazDev : public IPBX_VisualObject {
 public:
  MyZazDev(rt::Session* session, rt::ObjectHandle scriptObject)
      : session_(session), scriptObject_(scriptObject) {}
  ~MyZazDev() override;

  // 0 of_OpenDevice, 1 of_CloseDevice, 2 of_AutoEnroll, 3 of_Automatchfp; status 0 for
  // those, -1 for any other index, for missing arguments or when the call failed.
  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;
  // Ends the running worker first, then deletes the object.
  void Destroy() override;
  const char* WindowClassName() override;
  HWND CreateControl(DWORD exStyle, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HINSTANCE instance) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  // Each says whether it could run.
  bool OpenDevice(const vornis::script::Call& call);
  bool CloseDevice(const vornis::script::Call& call);
  bool AutoEnroll(const vornis::script::Call& call);
  bool AutoMatch(const vornis::script::Call& call);

  using Function = bool (MyZazDev::*)(const vornis::script::Call&);
  static const vornis::script::Method<Function> kMethods[];

  // Ends the running worker, and any that a script started while this one was ending.
  void EndWorker();
  void StartWorker(vornis::zaz::WorkerLoop loop);

  [[maybe_unused]] rt::Session* session_;
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
  HWND window_ = nullptr;
  std::unique_ptr<vornis::zaz::Worker> worker_;
  vornis::zaz::WorkerRecord record_;
  // While a method runs, a script handler that it lets through (ending a worker does)
  // may destroy the control: the deletion then waits until the method has returned.
  int callDepth_ = 0;
  bool destroyPending_ = false;
};

// Window procedure of the class "MyZazDevClass", registered when the library attaches.
LRESULT CALLBACK ZazDeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The updater's application object: reads the task from "data.bin" beside the
// program, chooses the target folder, ends the running program, consumes the task
// file and runs the download dialog. Everything happens inside InitInstance, which
// returns FALSE so the program ends when the dialog has closed.
#pragma once

#include "dialog_framework/app.h"

namespace update {

class CHttpApp : public dlgfw::WinApp {
 public:
  BOOL InitInstance() override;
  ~CHttpApp() override;
};

}  // namespace update

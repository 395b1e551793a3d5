// Stand-in for the platform dialog framework's modal dialog.
//
// A Dialog runs a dialog template from the program's resources modally. Commands
// reach OnCommand; the base sends IDOK to OnOK and IDCANCEL to OnCancel. A derived
// dialog lists its own command handlers in a table (CommandMap) and dispatches to it
// from its OnCommand, falling back to the base.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace dlgfw {

class DataExchange;

class Dialog {
 public:
  explicit Dialog(UINT templateId, HWND parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the dialog from its template and runs it until EndDialog. Returns the
  // value given to EndDialog, or -1 when the dialog could not be created.
  INT_PTR DoModal();

  HWND hwnd() const { return hwnd_; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  void SetItemText(int id, const std::wstring& text) const;
  std::wstring ItemText(int id) const;
  void EnableItem(int id, bool enable) const;
  void EndDialog(INT_PTR result);
  // Posts WM_COMMAND with the id to the dialog itself.
  void PostCommand(UINT id) const;

  // Moves data between the controls and the members named in DoDataExchange:
  // saveAndValidate true reads the controls (and may refuse their text), false fills
  // them. Returns false when a control's text was refused.
  bool UpdateData(bool saveAndValidate);

 protected:
  // The base fills the controls (UpdateData(false)) and returns TRUE (focus to the
  // first control).
  virtual BOOL OnInitDialog();
  // The base reads the controls and ends the dialog with IDOK when they were valid.
  virtual void OnOK();
  // The base ends the dialog with IDCANCEL.
  virtual void OnCancel();
  virtual void DoDataExchange(DataExchange&) {}
  // Returns true when the command was handled.
  virtual bool OnCommand(UINT id, UINT notifyCode);
  virtual void OnTimer(UINT_PTR) {}

 private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  UINT templateId_;
  HWND parent_;
  HWND hwnd_ = nullptr;
};

// One row of a dialog's command table: the command id and the member that handles it.
template <class T>
struct CommandEntry {
  UINT id;
  void (T::*handler)();
};

// Looks the command up in the table and runs its handler; false when it is not there.
template <class T, std::size_t N>
bool DispatchCommand(T* dialog, const CommandEntry<T> (&table)[N], UINT id) {
  for (const auto& entry : table) {
    if (entry.id == id) {
      (dialog->*entry.handler)();
      return true;
    }
  }
  return false;
}

}  // namespace dlgfw

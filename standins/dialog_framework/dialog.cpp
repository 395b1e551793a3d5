/*
 * Ties a Dialog object to a modal Windows dialog. DoModal passes the object's address to
 * Procedure, which stores it in the window at WM_INITDIALOG and from then on routes messages
 * through Handle to the On... methods. UpdateData carries the field values, out to the controls on
 * opening and back on OK. The link is cut from whichever side ends first, the window or the
 * object.
 */
#include "dialog_framework/dialog.h"

#include "dialog_framework/app.h"
#include "dialog_framework/data_exchange.h"

namespace dlgfw {

Dialog::Dialog(UINT templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() {
  // A dialog object that goes while its window is still up (an exception in a
  // handler, a program ending in the middle) must not leave the procedure pointing at it.
  if (hwnd_) SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
}

INT_PTR Dialog::DoModal() {
  // Without a WinApp object the module of the running executable supplies the template.
  HINSTANCE instance = App() ? App()->Instance() : GetModuleHandleW(nullptr);
  return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId_), parent_, &Dialog::Procedure,
                         reinterpret_cast<LPARAM>(this));
}

void Dialog::SetItemText(int id, const std::wstring& text) const {
  SetDlgItemTextW(hwnd_, id, text.c_str());
}

std::wstring Dialog::ItemText(int id) const {
  HWND item = Item(id);
  if (!item) return {};
  const int length = GetWindowTextLengthW(item);
  // GetWindowTextW counts the terminating null in its limit, hence the extra character; the resize
  // below trims to what was really copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int n = GetWindowTextW(item, text.data(), length + 1);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void Dialog::EnableItem(int id, bool enable) const { EnableWindow(Item(id), enable); }

// The :: picks the Windows function; without it the method would call itself.
void Dialog::EndDialog(INT_PTR result) { ::EndDialog(hwnd_, result); }

// Posting returns at once, and the command reaches OnCommand only when the message loop gets to
// it, after the current handler has finished.
void Dialog::PostCommand(UINT id) const { PostMessageW(hwnd_, WM_COMMAND, id, 0); }

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange exchange(*this, saveAndValidate);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

BOOL Dialog::OnInitDialog() {
  UpdateData(false);
  // TRUE lets Windows give the focus to the first suitable control; a handler that sets the focus
  // itself has to return FALSE.
  return TRUE;
}

void Dialog::OnOK() {
  // When a field is refused the dialog stays open, so the user can correct it.
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

bool Dialog::OnCommand(UINT id, UINT) {
  switch (id) {
    case IDOK:
      OnOK();
      return true;
    case IDCANCEL:
      OnCancel();
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    // hwnd_ must be set before Handle runs, because OnInitDialog already fills controls through
    // it.
    dialog->hwnd_ = hwnd;
  }
  auto* dialog = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG has stored the pointer; FALSE
  // leaves them to the default handling.
  if (!dialog) return FALSE;
  const INT_PTR result = dialog->Handle(message, wParam, lParam);
  // WM_NCDESTROY is the last message a window receives, so the link is dropped only after the
  // handler has seen it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    dialog->hwnd_ = nullptr;
  }
  return result;
}

INT_PTR Dialog::Handle(UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace dlgfw

/*
 * Moves values between dialog controls and variables, in the direction saving_ selects. The first
 * failure sets failed_, which turns the remaining exchanges into no-ops, so the user sees one
 * message and the focus stays on the offending control. Variables saved before the failure keep
 * their new values.
 */
#include "dialog_framework/data_exchange.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "dialog_framework/app.h"
#include "dialog_framework/dialog.h"

namespace dlgfw {
namespace {

// Whole text must be one decimal integer in the range of int, blanks around allowed.
bool ParseInteger(const std::wstring& text, int& value) {
  const wchar_t* p = text.c_str();
  while (std::iswspace(*p)) ++p;
  if (*p == L'\0') return false;
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but never resets it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long n = std::wcstoll(p, &end, 10);
  if (end == p || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  while (std::iswspace(*end)) ++end;
  // Anything but blanks after the digits fails: "12 " gives 12, "12a" is refused.
  if (*end != L'\0') return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

void DataExchange::Fail(int id, const wchar_t* message) {
  MessageBox(message, MB_OK | MB_ICONEXCLAMATION);
  SetFocus(dialog_.Item(id));
  failed_ = true;
}

void DataExchange::Text(int id, std::wstring& value) {
  if (failed_) return;
  if (saving_)
    value = dialog_.ItemText(id);
  else
    dialog_.SetItemText(id, value);
}

void DataExchange::Integer(int id, int& value) {
  if (failed_) return;
  if (!saving_) {
    dialog_.SetItemText(id, std::to_wstring(value));
    return;
  }
  // Parsing into a local leaves the caller's variable unchanged when the text is refused.
  int parsed = 0;
  if (ParseInteger(dialog_.ItemText(id), parsed))
    value = parsed;
  else
    Fail(id, L"Enter an integer.");
}

}  // namespace dlgfw

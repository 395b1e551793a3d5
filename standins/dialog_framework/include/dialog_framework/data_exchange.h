// Stand-in for the platform dialog framework's data exchange between the controls of a
// dialog and the members of the dialog object.
//
// Saving reads each control into its member; a control whose text cannot be taken
// (a number field holding something else) shows the framework's message, takes the
// focus and fails the exchange: the controls after it are left alone.
#pragma once

#include <windows.h>

#include <string>

namespace dlgfw {

class Dialog;

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate)
      : dialog_(dialog), saving_(saveAndValidate) {}

  bool Saving() const { return saving_; }
  bool Failed() const { return failed_; }

  void Text(int id, std::wstring& value);
  // A decimal integer, optionally signed; anything else is refused with
  // "Enter an integer.".
  void Integer(int id, int& value);

 private:
  void Fail(int id, const wchar_t* message);

  Dialog& dialog_;
  bool saving_;
  bool failed_ = false;
};

}  // namespace dlgfw

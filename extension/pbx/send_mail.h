// n_cst_sendmail: mail over SMTP with authentication and TLS.
//
// Four script functions, each with a fresh SMTP client that lives for the one call:
//   0 of_sendmailtest(ref errortext)            test mail over the installation account
//   1 of_sendmail(server, port, ..., ref errortext)   one mail as the script describes it
//   2 of_Connectsmptserver(server, port, account, password, SecurityType, ref errortext)
//   3 of_sendSystemErrorTomail(title, text, ref errortext)   error report, same account
// Each returns 1 on success and -1 on failure (-2 for the connection test) and always
// writes a text into its by-reference argument.
//
// The installation mail account is read from the installation settings, section
// "mail" (see README): server, port (default 465), login, password (a protected
// secret), sender_name, sender_address. It is always used with TLS from the first byte
// and with login.
#pragma once

#include <vector>

#include "object_base.h"
#include "script_call.h"

class CSendMail : public vornis::SelfDeleting<IPBX_NonVisualObject> {
 public:
  explicit CSendMail(rt::ObjectHandle scriptObject) : scriptObject_(scriptObject) {}

  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle scriptObject,
                       std::uint16_t methodIndex, rt::CallInfo* call) override;

  // The methods that CallMethod dispatches, in method index order.
  static std::vector<vornis::script::Signature> MethodTable();

 private:
  [[maybe_unused]] rt::ObjectHandle scriptObject_;
};

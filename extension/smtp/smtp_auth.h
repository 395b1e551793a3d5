// The login step of a session: LOGIN, PLAIN, CRAM-MD5 or DIGEST-MD5, the first of
// them, in that fixed order, that the EHLO reply advertises. No line that carries the
// login, the password or a value computed from them is written to the debug output.
#pragma once

#include <string>

#include "dialogue.h"

namespace smtp {

// Logs in after EHLO, whose reply is the dialogue's last. Raises 204 without a login
// name, 205 without a password, 417 when no known mechanism is advertised, and the
// command table's errors when the server refuses a step.
void Authenticate(Dialogue& dialogue, const std::string& login, const std::string& password);

}  // namespace smtp

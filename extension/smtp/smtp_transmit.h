// The mail transaction of a session: envelope, DATA, header, body lines, base64
// attachments and the end of data.
#pragma once

#include "dialogue.h"
#include "message.h"

namespace smtp {

// Sends the message in one transaction on an open session. Attachments are checked
// (404, 405) and header texts too (210) before the first command; 201 without a sender,
// 203 without a recipient. Once the server has taken DATA, a failure ends the
// dialogue's QUIT: the connection is dropped, which abandons the mail.
void SendTransaction(Dialogue& dialogue, const MailMessage& message);

}  // namespace smtp

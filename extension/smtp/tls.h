// TLS for the SMTP client on OpenSSL: a client context that trusts what Windows trusts
// and checks the server's name, and one connection bound to a non-blocking socket.
// Windows and OpenSSL headers: for the channel's implementation only.
#pragma once

#include <winsock2.h>

#include <string>

#include <openssl/ssl.h>

#include "vornis/unique_resource.h"

namespace smtp {

using TlsContext = vornis::unique_resource<vornis::null_is_none<SSL_CTX*, SSL_CTX_free>>;
using TlsConnection = vornis::unique_resource<vornis::null_is_none<SSL*, SSL_free>>;

// A client context that settles on the highest protocol version both sides speak and
// verifies the server's chain against the certificates in the system's trusted root
// store. Raises 414 when it cannot be made (no trusted roots, for instance).
TlsContext NewClientContext();

// A connection on the socket, with SNI for a host name and the certificate's name (or
// IPv4 address, for a server given as one) checked during the handshake. Raises 414
// when it cannot be made.
TlsConnection NewConnection(SSL_CTX* ctx, SOCKET socket, const std::string& host);

// Sends close_notify without waiting for the peer's answer.
void ShutdownConnection(SSL* ssl);

}  // namespace smtp

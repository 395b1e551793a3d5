// TLS for the SMTP client on OpenSSL: a client context that trusts what Windows trusts
// and checks the server's name, and one connection bound to a non-blocking socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace smtp {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const;
};
struct SslFree {
  void operator()(SSL* ssl) const;
};
using TlsContext = std::unique_ptr<SSL_CTX, SslCtxFree>;
using TlsConnection = std::unique_ptr<SSL, SslFree>;

// A client context that settles on the highest protocol version both sides speak and
// verifies the server's chain against the certificates in the system's trusted root
// store. Null when it cannot be made.
TlsContext NewClientContext();

// A connection on the socket, with SNI for a host name and the certificate's name (or
// IPv4 address, for a server given as one) checked during the handshake. Null when it
// cannot be made.
TlsConnection NewConnection(SSL_CTX* ctx, std::uintptr_t socket, const std::string& host);

// Sends close_notify without waiting for the peer's answer.
void ShutdownConnection(SSL* ssl);

}  // namespace smtp

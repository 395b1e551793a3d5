/*
 * Builds the OpenSSL objects for a verified client connection. NewClientContext fills a context
 * with the Windows root certificates, and NewConnection derives a connection from it, ties it to a
 * socket and sets the name the certificate must carry. All of this has to be in place before the
 * handshake, which is not performed here. Setup failures end in RaiseSslProblem, and the owning
 * wrappers release what was made so far.
 */
#include "tls.h"

#include <windows.h>
#include <wincrypt.h>
#include <ws2tcpip.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "smtp_error.h"

namespace smtp {
namespace {

void CloseStore(HCERTSTORE store) { CertCloseStore(store, 0); }
using CertStore = vornis::unique_resource<vornis::null_is_none<HCERTSTORE, CloseStore>>;
using Certificate = vornis::unique_resource<vornis::null_is_none<X509*, X509_free>>;

// OpenSSL does not read the Windows certificate stores; the roots are copied in so a
// chain verifies exactly when Windows would trust its root.
bool LoadSystemRoots(X509_STORE* store) {
  const CertStore root(CertOpenSystemStoreW(0, L"ROOT"));
  if (!root) return false;
  int loaded = 0;
  PCCERT_CONTEXT cert = nullptr;
  // Each call frees the context passed in, and the loop runs until null, so no certificate context
  // is left to free.
  while ((cert = CertEnumCertificatesInStore(root.get(), cert)) != nullptr) {
    // d2i_X509 advances the pointer it is given, hence the local copy.
    const unsigned char* der = cert->pbCertEncoded;
    const Certificate x509(d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded)));
    // A certificate OpenSSL cannot parse is skipped; the load fails only if no root at all was
    // added.
    if (!x509) continue;
    if (X509_STORE_add_cert(store, x509.get()) == 1) ++loaded;  // the store takes its own reference
  }
  ERR_clear_error();  // duplicates in the store are not an error
  return loaded > 0;
}

[[noreturn]] void RaiseSslProblem() { throw ECSmtp(ECSmtp::kSslProblem); }

bool IsIpv4Literal(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

TlsContext NewClientContext() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  TlsContext ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) RaiseSslProblem();
  // With SSL_VERIFY_PEER a client's handshake fails when the server's chain does not verify.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (!LoadSystemRoots(SSL_CTX_get_cert_store(ctx.get()))) RaiseSslProblem();
  return ctx;
}

TlsConnection NewConnection(SSL_CTX* ctx, SOCKET socket, const std::string& host) {
  if (!ctx || host.empty()) RaiseSslProblem();
  TlsConnection ssl(SSL_new(ctx));
  if (!ssl) RaiseSslProblem();
  // SSL_set_fd does not take over the socket: freeing the connection leaves it open for its owner
  // to close.
  if (SSL_set_fd(ssl.get(), static_cast<int>(socket)) != 1) RaiseSslProblem();
  SSL_set_mode(ssl.get(), SSL_MODE_AUTO_RETRY);
  // SNI carries host names only, and an address is matched against the certificate's IP entries,
  // so the two cases need different calls.
  if (IsIpv4Literal(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1) RaiseSslProblem();
  } else {
    if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) RaiseSslProblem();
    if (SSL_set1_host(ssl.get(), host.c_str()) != 1) RaiseSslProblem();
  }
  return ssl;
}

void ShutdownConnection(SSL* ssl) {
  if (ssl) SSL_shutdown(ssl);
  // Errors left in the thread's queue could be taken by SSL_get_error for the result of a later
  // call.
  ERR_clear_error();
}

}  // namespace smtp

#include "tls.h"

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <ws2tcpip.h>

namespace smtp {
namespace {

struct StoreClose {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};

// OpenSSL does not read the Windows certificate stores; the roots are copied in so a
// chain verifies exactly when Windows would trust its root.
bool LoadSystemRoots(X509_STORE* store) {
  std::unique_ptr<void, StoreClose> root(CertOpenSystemStoreW(0, L"ROOT"));
  if (!root) return false;
  int loaded = 0;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(root.get(), cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (!x509) continue;
    if (X509_STORE_add_cert(store, x509) == 1) ++loaded;
    X509_free(x509);
  }
  ERR_clear_error();  // duplicates in the store are not an error
  return loaded > 0;
}

bool IsIpv4Literal(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

void SslCtxFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
void SslFree::operator()(SSL* ssl) const { SSL_free(ssl); }

TlsContext NewClientContext() {
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  TlsContext ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return nullptr;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (!LoadSystemRoots(SSL_CTX_get_cert_store(ctx.get()))) return nullptr;
  return ctx;
}

TlsConnection NewConnection(SSL_CTX* ctx, std::uintptr_t socket, const std::string& host) {
  if (!ctx || host.empty()) return nullptr;
  TlsConnection ssl(SSL_new(ctx));
  if (!ssl) return nullptr;
  if (SSL_set_fd(ssl.get(), static_cast<int>(socket)) != 1) return nullptr;
  SSL_set_mode(ssl.get(), SSL_MODE_AUTO_RETRY);
  if (IsIpv4Literal(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1) return nullptr;
  } else {
    if (SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1) return nullptr;
    if (SSL_set1_host(ssl.get(), host.c_str()) != 1) return nullptr;
  }
  return ssl;
}

void ShutdownConnection(SSL* ssl) {
  if (ssl) SSL_shutdown(ssl);
  ERR_clear_error();
}

}  // namespace smtp

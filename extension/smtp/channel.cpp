/*
 * Opens a socket, switches it to non-blocking before connecting and moves bytes over it by pairing
 * each call with WaitFor, trying again when the call would block. StartTls uses the context
 * PrepareTls made, so PrepareTls comes first. Once a handshake has succeeded and its connection is
 * stored in State, Send and Receive hand over to their TLS versions. Close ends the connection and
 * the socket but keeps the context, so a later Connect starts in plain mode and can be wrapped
 * again.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "channel.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "smtp_error.h"
#include "tls.h"

namespace smtp {
namespace {

// The empty value is INVALID_SOCKET, because 0 is not reserved as an invalid handle in Winsock.
struct socket_traits {
  using pointer = SOCKET;
  static constexpr SOCKET Invalid() { return INVALID_SOCKET; }
  static bool IsValid(SOCKET value) { return value != INVALID_SOCKET; }
  static void Close(SOCKET value) { closesocket(value); }
};
using Socket = vornis::unique_resource<socket_traits>;

constexpr unsigned short kDefaultSmtpPort = 25;
constexpr int kTlsPiece = 1024;

[[noreturn]] void Raise(int code) { throw ECSmtp(code); }

// getpeername or getsockname, as a dotted IPv4 address.
template <class Query>
std::optional<std::string> AddressOf(SOCKET s, Query query) {
  sockaddr_in address{};
  int size = sizeof address;
  // The family is checked before the address is read as IPv4. A failure gives nullopt rather than
  // an ECSmtp.
  if (query(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET)
    return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

}  // namespace

// Members are destroyed in reverse order, so the socket also outlives both TLS objects.
struct Channel::State {
  Socket socket;
  TlsContext context;
  TlsConnection ssl;  // declared last: ends before the context it was made from
};

Channel::Channel() : state_(std::make_unique<State>()) {}

Channel::~Channel() { Close(); }

bool Channel::IsOpen() const { return static_cast<bool>(state_->socket); }

void Channel::Connect(const std::string& host, unsigned short port, int connectSeconds) {
  Close();
  state_->socket.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!state_->socket) Raise(ECSmtp::kNoSocket);
  // A plain copy of the handle for the calls below; state_ keeps the ownership.
  const SOCKET s = state_->socket.get();
  try {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (port == 0) {
      const servent* service = getservbyname("mail", nullptr);
      // s_port is already in network byte order, so only the fallback goes through htons.
      address.sin_port = service ? static_cast<u_short>(service->s_port) : htons(kDefaultSmtpPort);
    } else {
      address.sin_port = htons(port);
    }
    if (host.empty()) Raise(ECSmtp::kUnknownServer);
    // inet_pton returns 1 just for a dotted address; other text is looked up as a name, of which
    // the first address alone is tried.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
      const hostent* entry = gethostbyname(host.c_str());
      if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0])
        Raise(ECSmtp::kUnknownServer);
      std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
    }
    // Must come before connect: a blocking connect would not return until it had finished, and the
    // select below could not bound it. The mode stays on afterwards, and Send and Receive rely on
    // it.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) Raise(ECSmtp::kIoctlFailed);

    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
      // WSAEWOULDBLOCK means that the connection is still being made; other errors are final.
      if (WSAGetLastError() != WSAEWOULDBLOCK) Raise(ECSmtp::kConnectFailed);
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval limit{connectSeconds, 0};
      const int ready = select(0, nullptr, &writable, &failed, &limit);
      if (ready == SOCKET_ERROR) Raise(ECSmtp::kWaitFailed);
      if (ready == 0) Raise(ECSmtp::kConnectTimedOut);
      // Windows reports a refused connection in the exception set; other stacks mark
      // the socket writable. Either way the socket's pending error tells.
      int error = 0;
      int size = sizeof error;
      if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        Raise(ECSmtp::kWaitFailed);
      if (error != 0 || FD_ISSET(s, &failed)) Raise(ECSmtp::kConnectFailed);
    }
  } catch (const ECSmtp&) {
    // Leaves no half-connected socket behind, so IsOpen is false after a failed Connect. The bare
    // throw passes on the same exception.
    Close();
    throw;
  }
}

bool Channel::WaitFor(Wait what, int seconds) const {
  fd_set readable, writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  // kBoth passes this test and the next, so the socket is in both sets and either kind of
  // readiness ends the wait.
  if (what != Wait::kWrite) FD_SET(state_->socket.get(), &readable);
  if (what != Wait::kRead) FD_SET(state_->socket.get(), &writable);
  timeval limit{seconds, 0};
  const int ready = select(0, &readable, &writable, nullptr, &limit);
  if (ready == SOCKET_ERROR) Raise(ECSmtp::kWaitFailed);
  return ready > 0;
}

void Channel::PrepareTls() {
  if (!state_->context) state_->context = NewClientContext();
}

// The handshake runs on a local connection that is stored only on success; a throw releases it and
// leaves state_->ssl unset. The time-out bounds each single wait, not the handshake as a whole,
// which may need several rounds.
void Channel::StartTls(const std::string& host, int waitSeconds) {
  TlsConnection ssl = NewConnection(state_->context.get(), state_->socket.get(), host);
  for (;;) {
    const int result = SSL_connect(ssl.get());
    if (result == 1) break;
    const int error = SSL_get_error(ssl.get(), result);
    Wait what;
    if (error == SSL_ERROR_WANT_READ) what = Wait::kRead;
    else if (error == SSL_ERROR_WANT_WRITE) what = Wait::kWrite;
    else {
      // Empties OpenSSL's error queue for this thread, since an entry left there could make a
      // later SSL_get_error report the wrong result.
      ERR_clear_error();
      Raise(ECSmtp::kSslProblem);  // a failed verification lands here too
    }
    if (!WaitFor(what, waitSeconds)) Raise(ECSmtp::kServerNotResponding);
  }
  state_->ssl = std::move(ssl);
}

void Channel::Send(std::string_view bytes, int waitSeconds) {
  if (state_->ssl) return SendTls(bytes, waitSeconds);
  // send may take only part of the bytes: if it takes 4 of 10, remove_prefix leaves 6 for the next
  // round, with a fresh time-out.
  while (!bytes.empty()) {
    if (!WaitFor(Wait::kWrite, waitSeconds)) Raise(ECSmtp::kServerNotResponding);
    const int n = send(state_->socket.get(), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) Raise(ECSmtp::kSendFailed);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Channel::SendTls(std::string_view bytes, int waitSeconds) {
  Wait what = Wait::kWrite;
  while (!bytes.empty()) {
    if (!WaitFor(what, waitSeconds)) Raise(ECSmtp::kServerNotResponding);
    // On a WANT result bytes is left untouched, because OpenSSL requires an unfinished SSL_write
    // to be repeated with the same data.
    const int n = SSL_write(state_->ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
    switch (SSL_get_error(state_->ssl.get(), n)) {
      case SSL_ERROR_NONE: bytes.remove_prefix(static_cast<std::size_t>(n)); what = Wait::kWrite; break;
      case SSL_ERROR_WANT_READ: what = Wait::kBoth; break;
      case SSL_ERROR_WANT_WRITE: what = Wait::kWrite; break;
      default: ERR_clear_error(); Raise(ECSmtp::kSslProblem);
    }
  }
}

std::string Channel::Receive(std::size_t limit, int waitSeconds) {
  if (state_->ssl) return ReceiveTls(waitSeconds);
  std::string data(limit, '\0');
  for (;;) {
    if (!WaitFor(Wait::kRead, waitSeconds)) Raise(ECSmtp::kServerNotResponding);
    const int n = recv(state_->socket.get(), data.data(), static_cast<int>(limit), 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n == SOCKET_ERROR) Raise(ECSmtp::kRecvFailed);
    // On a TCP socket, a result of 0 means that the server has closed its side in an orderly way,
    // not that there is nothing to read yet.
    if (n == 0) Raise(ECSmtp::kConnectionClosed);
    data.resize(static_cast<std::size_t>(n));
    return data;
  }
}

std::string Channel::ReceiveTls(int waitSeconds) {
  std::string data;
  char piece[kTlsPiece];
  Wait what = Wait::kRead;
  for (;;) {
    // Bytes that OpenSSL has already decrypted are invisible to select, so waiting while some are
    // pending could time out with data at hand.
    if (SSL_pending(state_->ssl.get()) == 0 && !WaitFor(what, waitSeconds))
      Raise(ECSmtp::kServerNotResponding);
    const int n = SSL_read(state_->ssl.get(), piece, sizeof piece);
    switch (SSL_get_error(state_->ssl.get(), n)) {
      case SSL_ERROR_NONE:
        data.append(piece, static_cast<std::size_t>(n));
        // The continue goes to the for loop and drains what is pending. With 1500 decrypted bytes,
        // the first read takes 1024 and the second takes 476 without a wait.
        if (SSL_pending(state_->ssl.get()) > 0) continue;
        return data;
      case SSL_ERROR_ZERO_RETURN:
        // Bytes gathered before the close are returned first; the close is raised only when there
        // are none.
        if (data.empty()) Raise(ECSmtp::kConnectionClosed);
        return data;
      case SSL_ERROR_WANT_READ: what = Wait::kRead; break;
      case SSL_ERROR_WANT_WRITE: what = Wait::kBoth; break;
      default:
        ERR_clear_error();
        // A peer that drops the connection without close_notify.
        if (data.empty()) Raise(ECSmtp::kSslProblem);
        return data;
    }
  }
}

std::optional<std::string> Channel::PeerAddress() const {
  return AddressOf(state_->socket.get(), getpeername);
}

std::optional<std::string> Channel::LocalAddress() const {
  return AddressOf(state_->socket.get(), getsockname);
}

// The shutdown needs the socket, so the socket goes last. Both handles are empty afterwards, which
// makes a second call harmless.
void Channel::Close() {
  if (state_->ssl) ShutdownConnection(state_->ssl.get());
  state_->ssl.reset();
  state_->socket.reset();
}

}  // namespace smtp

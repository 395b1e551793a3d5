// The byte channel under an SMTP session: one non-blocking IPv4 TCP socket, optionally
// wrapped in TLS. Every wait is a select bounded by the caller's time-out; every
// failure is raised as ECSmtp with the client's codes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace smtp {

class Channel {
 public:
  Channel();
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Resolves the host (a dotted IPv4 address or a name; an empty one is refused with
  // 105 rather than meaning this machine), connects within connectSeconds. Port 0 means
  // the "mail" service's port, 25 when it is unknown. Raises 105, 106, 108, 104 (also
  // for a refused connection), 109 or 403; the socket is closed again then.
  void Connect(const std::string& host, unsigned short port, int connectSeconds);
  bool IsOpen() const;

  // Makes the TLS client context once and keeps it for later connections. Raises 414.
  void PrepareTls();
  // Handshake over the connected socket with the prepared context; the certificate
  // must verify and name `host`. Raises 414 (402 when a wait times out, 109 when a
  // select fails).
  void StartTls(const std::string& host, int waitSeconds);

  // Sends all bytes; each wait for writability is bounded by waitSeconds (402).
  // Raises 102 (414 over TLS).
  void Send(std::string_view bytes, int waitSeconds);
  // Waits at most waitSeconds for data and returns what arrived (at most `limit` bytes
  // in plain mode, what TLS has decrypted in TLS mode). Raises 402, 103 (414 over TLS)
  // and 400 when the server closed the connection.
  std::string Receive(std::size_t limit, int waitSeconds);

  // Dotted IPv4 address of the server, or of this end; empty when it cannot be read.
  std::optional<std::string> PeerAddress() const;
  std::optional<std::string> LocalAddress() const;

  // TLS close_notify when TLS is up, then the socket is closed. Safe to repeat.
  void Close();

 private:
  // The socket and the TLS objects; their Windows and OpenSSL types stay out of this
  // header, which the mail sender includes after <windows.h>.
  struct State;
  enum class Wait { kRead, kWrite, kBoth };
  // False on time-out; raises 109 when select fails.
  bool WaitFor(Wait what, int seconds) const;
  std::string ReceiveTls(int waitSeconds);
  void SendTls(std::string_view bytes, int waitSeconds);

  std::unique_ptr<State> state_;
};

}  // namespace smtp

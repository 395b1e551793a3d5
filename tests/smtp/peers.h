// What smtp_peers.py hands a test program: the ports of its servers and the spool
// folder where delivered messages and scripted dialogues land.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace smtp_test {

// The account that every authenticating peer accepts (smtp_peers.py).
inline constexpr char kLogin[] = "vornis.user";
inline constexpr char kPassword[] = "p@ss w0rd:\"%s\\";

inline std::string Env(const char* name) {
  char value[4096];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return (n > 0 && n < sizeof value) ? std::string(value, n) : std::string();
}

// Port of a named peer; 0 when the program runs without smtp_peers.py.
inline unsigned short Port(const std::string& peer) {
  const std::string ports = "," + Env("VORNIS_SMTP_PORTS") + ",";
  const std::size_t at = ports.find("," + peer + "=");
  if (at == std::string::npos) return 0;
  return static_cast<unsigned short>(std::stoi(ports.substr(at + peer.size() + 2)));
}

inline std::filesystem::path Spool(const std::string& file) {
  return std::filesystem::path(Env("VORNIS_SMTP_SPOOL")) / file;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scripted server's steps, as smtp_peers.py runs them.
struct Step {
  const char* action;
  std::string data;
};
using Script = std::vector<Step>;
inline Step Send(std::string bytes) { return {"send", std::move(bytes)}; }
inline Step Read() { return {"read", {}}; }
inline Step Sleep(const char* seconds) { return {"sleep", seconds}; }
inline Step Drain() { return {"drain", {}}; }
inline Step Close() { return {"close", {}}; }
inline Step Tls(const char* certificate) { return {"tls", certificate}; }
inline Step Greeting() { return Send("220 scripted ESMTP\r\n"); }

// The scripted server's next connection runs `script` and keeps its dialogue under
// `name` (see Dialogue). Returns the server's port.
inline unsigned short Scripted(const std::string& name, const Script& script) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "name " + name + "\n";
  for (const Step& step : script) {
    text += step.action;
    if (!step.data.empty()) {
      text += ' ';
      if (std::string(step.action) != "send") {
        text += step.data;
      } else {
        for (const unsigned char c : step.data) text.append({kHex[c >> 4], kHex[c & 15]});
      }
    }
    text += '\n';
  }
  std::error_code ignored;
  std::filesystem::remove(Spool(name + ".log"), ignored);
  const std::filesystem::path next = Spool("scripted.next"), written = Spool("scripted.next.tmp");
  std::ofstream(written, std::ios::binary) << text;
  // Whole or not at all: the server may read it as soon as it is there.
  MoveFileExW(written.c_str(), next.c_str(), MOVEFILE_REPLACE_EXISTING);
  return Port("scripted");
}

// The last dialogue of a scripted server, once the server has seen it end.
inline std::string Dialogue(const std::string& peer) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string log;
  while (std::chrono::steady_clock::now() < until) {
    log = ReadText(Spool(peer + ".log"));
    if (log.find("<closed>") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return log;
}

// The received message without its Date line (checked apart: it carries the clock).
inline std::string WithoutDate(const std::string& message, std::string* dateLine = nullptr) {
  if (message.rfind("Date: ", 0) != 0) return message;
  const std::size_t end = message.find("\r\n") + 2;
  if (dateLine) *dateLine = message.substr(0, end);
  return message.substr(end);
}

inline void RemoveDelivered(const std::string& peer) {
  std::error_code ignored;
  std::filesystem::remove(Spool(peer + ".eml"), ignored);
  std::filesystem::remove(Spool(peer + ".env"), ignored);
}

}  // namespace smtp_test

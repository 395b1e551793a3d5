/*
 * Converts between URL text and its percent escapes. Unescaping splits the text into alternating
 * runs of plain characters and escaped bytes, then decodes every byte run as strict UTF-8; if one
 * run is refused, the whole text is decoded again in the system's ANSI code page. Escaping touches
 * non-ASCII characters only, so escapes already present pass through unchanged.
 */
#include "http_request/url_escapes.h"

#include <windows.h>

#include <string>
#include <vector>

namespace http_request {
namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// A '%' without two hex digits after it is plain text, so "100%" survives unescaping as it is.
bool IsEscape(const std::wstring& text, size_t at) {
  return at + 2 < text.size() && text[at] == L'%' && HexValue(text[at + 1]) >= 0 &&
         HexValue(text[at + 2]) >= 0;
}

// Decoded bytes of one run of escapes in `codePage`; false when a strict decoder
// refuses them.
bool DecodeBytes(const std::string& bytes, UINT codePage, DWORD flags, std::wstring& out) {
  const int size = static_cast<int>(bytes.size());
  const int chars = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (chars <= 0) return false;
  std::wstring text(static_cast<size_t>(chars), L'\0');
  if (MultiByteToWideChar(codePage, flags, bytes.data(), size, text.data(), chars) != chars) return false;
  out += text;
  return true;
}

// A text split into what was escaped (runs of bytes) and what was not.
struct Piece {
  bool escaped;
  std::wstring plain;
  std::string bytes;
};

// Neighbouring escapes share one piece because a character may span several bytes: "a%C3%A9b"
// becomes plain "a", bytes C3 A9, plain "b".
std::vector<Piece> SplitEscapes(const std::wstring& text) {
  std::vector<Piece> pieces;
  for (size_t i = 0; i < text.size();) {
    const bool escaped = IsEscape(text, i);
    if (pieces.empty() || pieces.back().escaped != escaped) pieces.push_back({escaped, {}, {}});
    if (escaped) {
      pieces.back().bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 3;
    } else {
      pieces.back().plain.push_back(text[i]);
      ++i;
    }
  }
  return pieces;
}

// One encoding for the whole text: a name is written in UTF-8 or in a code page, not
// in a mixture.
bool Join(const std::vector<Piece>& pieces, UINT codePage, DWORD flags, std::wstring& out) {
  // Drops what an earlier attempt joined before it failed.
  out.clear();
  for (const Piece& piece : pieces) {
    if (!piece.escaped)
      out += piece.plain;
    else if (!DecodeBytes(piece.bytes, codePage, flags, out))
      return false;
  }
  return true;
}

}  // namespace

std::wstring EscapeNonAscii(const std::wstring& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    // The whole non-ASCII run is converted in one call, so the two halves of a surrogate pair stay
    // together; converted singly, each would become a replacement character.
    size_t end = i;
    while (end < text.size() && text[end] >= 0x80) ++end;
    const int count = static_cast<int>(end - i);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data() + i, count, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data() + i, count, utf8.data(), size, nullptr, nullptr);
    for (const char c : utf8) {
      const auto byte = static_cast<unsigned char>(c);
      out += L'%';
      out += static_cast<wchar_t>(kHex[byte >> 4]);
      out += static_cast<wchar_t>(kHex[byte & 15]);
    }
    i = end;
  }
  return out;
}

std::wstring UnescapeUrlText(const std::wstring& text) {
  const std::vector<Piece> pieces = SplitEscapes(text);
  std::wstring out;
  if (Join(pieces, CP_UTF8, MB_ERR_INVALID_CHARS, out)) return out;
  // Without the strict flag, invalid bytes do not by themselves make the conversion fail.
  Join(pieces, CP_ACP, 0, out);
  return out;
}

}  // namespace http_request

/*
 * Converts entry names between UTF-8 and UTF-16 and cuts them down to relative names. Both
 * converters put U+FFFD in place of what they cannot decode and carry on, so neither reports a
 * failure. Sanitising repeats single cutting steps until none applies, because one cut can expose
 * the next. The two yes-or-no checks only inspect the name as it is passed.
 */
#include "core/entry_names.h"

#include <array>

namespace vornis::zip {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The climbs that are cut out of a name, in the order they are tried.
constexpr std::array<std::u16string_view, 4> kClimbs = {u"\\..\\", u"\\../", u"/../", u"/..\\"};

// One sanitising step; false when none applies.
bool SanitiseStep(std::u16string& name) {
  // The tests start again from here after every cut, so "C:D:\x" loses both prefixes and then the
  // separator, leaving "x".
  if (name.size() >= 2 && name[1] == u':') {
    name.erase(0, 2);
    return true;
  }
  if (!name.empty() && IsSeparator(name[0])) {
    name.erase(0, 1);
    return true;
  }
  for (std::u16string_view climb : kClimbs) {
    const std::size_t at = name.find(climb);
    if (at != std::u16string::npos) {
      // Everything in front of the climb goes with it: "a\b\..\c" becomes "c", not "a\c".
      name.erase(0, at + climb.size());
      return true;
    }
  }
  // The climbs above need a separator in front, so a name that begins with one, such as "../x", is
  // caught only here.
  if (name.size() >= 3 && name[0] == u'.' && name[1] == u'.' && IsSeparator(name[2])) {
    name.erase(0, 3);
    return true;
  }
  return false;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    // Smallest code point that needs this sequence length. C0 AF would decode to 0x2F, below 0x80,
    // and is refused as overlong.
    char32_t min = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // Tested before the loop so that a sequence cut off by the end of the string is not read past
    // it.
    bool ok = i + extra < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      // Only the lead byte is skipped, so what follows is still decoded: E2 41 gives U+FFFD and
      // then 'A'.
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += 1 + extra;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string SanitiseEntryName(std::u16string name) {
  // Each successful step shortens the name, so the loop ends.
  while (SanitiseStep(name)) {
  }
  return name;
}

bool HasColon(std::u16string_view name) { return name.find(u':') != std::u16string_view::npos; }

bool NamesFolder(std::u16string_view name) { return !name.empty() && IsSeparator(name.back()); }

}  // namespace vornis::zip

// Rules for entry names: decoding, the sanitising that keeps a name relative, and the
// checks made before a name becomes a path.
#pragma once

#include <string>
#include <string_view>

namespace vornis::zip {

// Stored names are read as UTF-8 whatever the flags say; a byte that does not start a
// valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Strips drive prefixes, leading separators and "..\"-style climbs until none is left,
// so the name stays below the folder it is resolved against.
std::u16string SanitiseEntryName(std::u16string name);

// True when a relative name holds a ':' (a drive or an alternate data stream).
bool HasColon(std::u16string_view name);

// True when a (sanitised) name ends in '/' or '\\': then it is a folder's, whatever its
// entry's attributes say. Some tools write every entry with host 0 and attributes 0 and
// mark folders by the name alone; unzip and Python's zipfile read them so too.
bool NamesFolder(std::u16string_view name);

}  // namespace vornis::zip

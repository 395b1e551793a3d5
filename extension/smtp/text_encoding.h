// Text in the system code page (the script run-time's text) as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace smtp {

// The bytes unchanged when they are not valid in the system code page.
std::string AnsiToUtf8(std::string_view text);

}  // namespace smtp

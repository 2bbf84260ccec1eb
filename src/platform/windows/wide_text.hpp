#pragma once

#include <optional>
#include <string>
#include <string_view>

// Windows speaks UTF-16; the core speaks UTF-8. These convert at the edge.
namespace brisko::platform::windows {

// None when `utf8` is not valid UTF-8 (an invalid byte would otherwise be changed silently).
std::optional<std::wstring> to_wide(std::string_view utf8);

// Unpaired surrogates become U+FFFD; `valid` (when given) says whether there were none.
std::string to_utf8(std::wstring_view wide, bool* valid = nullptr);

// The system's message for an error code, without its trailing line break.
std::string system_message(unsigned long code);

}  // namespace brisko::platform::windows

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Command lines for the two command interpreters a `bw` launcher script may need: Windows `cmd`
// and POSIX `sh`. Pure text functions, built and tested on every platform.
namespace brisko::platform {

// One element of a `cmd /D /V:OFF /C` command line, enclosed in double quotes, such that the
// interpreter runs the program with exactly this element as one argument: no separator (& && ||),
// redirection (< >), pipe (|), group ( ), caret, quote, or %VAR% / !VAR! reference inside it takes
// effect. None when the element holds a character no cmd line can carry (NUL, CR, LF).
std::optional<std::string> quote_cmd_arg(std::string_view element);

// The elements, each through quote_cmd_arg, joined by single spaces.
std::optional<std::string> cmd_command_line(const std::vector<std::string>& elements);

// The text after "/C": the line inside one extra pair of quotes, which cmd strips again (a /C line
// that starts with a quote and has more than two quotes loses its first and last quote character).
std::string cmd_slash_c_text(std::string_view command_line);

}  // namespace brisko::platform

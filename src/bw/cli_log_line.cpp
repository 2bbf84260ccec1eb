/*
 * Tells whether a line is a log line of the CLI's core: it tries each level word as a prefix, then
 * needs blanks, a module path of two or more names from module_path_length, and a colon right
 * after the path.
 */
#include "bw/cli_log_line.hpp"

#include <array>

namespace brisko {
namespace {

constexpr std::array<std::string_view, 5> kLevelWords{"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the module path at the start of `text` ("name::name", more names allowed), or
// 0 when there is none.
std::size_t module_path_length(std::string_view text) {
  std::size_t at = 0;
  int names = 0;
  while (true) {
    const std::size_t name_start = at;
    while (at < text.size() && is_name_char(text[at])) ++at;
    // An empty name, as in "a::" or "::a", means no path at all.
    if (at == name_start) return 0;
    ++names;
    if (!text.substr(at).starts_with("::")) break;
    at += 2;
  }
  // "keys:" has one name and gives 0; "a::b: x" gives 4.
  return names >= 2 ? at : 0;
}

}  // namespace

bool is_cli_log_line(std::string_view line) {
  for (const std::string_view level : kLevelWords) {
    if (!line.starts_with(level)) continue;
    std::string_view rest = line.substr(level.size());
    const std::size_t blanks = rest.find_first_not_of(" \t");
    // Zero blanks rejects words like "ERRORS"; npos means only blanks follow.
    if (blanks == 0 || blanks == std::string_view::npos) return false;
    rest.remove_prefix(blanks);
    const std::size_t path = module_path_length(rest);
    // No level word is a prefix of another, so the first match decides.
    return path > 0 && rest.substr(path).starts_with(':');
  }
  return false;
}

}  // namespace brisko

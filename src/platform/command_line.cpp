#include "platform/command_line.hpp"

namespace brisko::platform {
namespace {

template <typename Quote>
std::optional<std::string> join_quoted(const std::vector<std::string>& elements, Quote quote) {
  std::string line;
  for (const std::string& element : elements) {
    std::optional<std::string> quoted = quote(element);
    if (!quoted) return std::nullopt;
    if (!line.empty()) line += ' ';
    line += *quoted;
  }
  return line;
}

}  // namespace

// The scheme has two readers to satisfy: cmd itself, and the C runtime of the program cmd starts
// (node.exe behind bw.cmd), which splits its command line into argv.
//
// cmd: between double quotes, & | < > ( ) ^ are plain characters, and with /V:OFF so is !. Two
// things still act there: a " ends the quoted stretch, and %NAME% expands before quotes are even
// looked at (on a command line, as opposed to a batch file, %% is no escape). So:
// - " becomes "" : cmd sees the quoting end and restart at once, so the next character is quoted
//   again; the C runtime reads "" inside a quoted stretch as one literal quote.
// - % becomes "%" : the quoted stretch is closed, the percent sign stands outside quotes, and
//   quoting is reopened. Every % on the line is then directly followed by a quote, so any %...%
//   stretch cmd could try to expand names a variable that starts with a quote character, which no
//   environment defines, and cmd leaves an undefined name as it stands. No caret goes before the
//   %: Windows' cmd expands variables before it looks at carets, so a caret would guard nothing,
//   and Wine's cmd keeps a caret that stands there.
// - The C runtime reads 2n backslashes before a quote as n backslashes, so a run of backslashes
//   is doubled wherever a quote of ours follows it (before "", before "%", and before the closing
//   quote); backslashes elsewhere stand for themselves.
// - NUL, CR and LF end or cut a cmd line wherever they stand: such an element is refused.
std::optional<std::string> quote_cmd_arg(std::string_view element) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  const auto double_pending_backslashes = [&] {
    out.append(backslashes, '\\');
    backslashes = 0;
  };
  for (const char c : element) {
    switch (c) {
      case '\0':
      case '\r':
      case '\n':
        return std::nullopt;
      case '\\':
        out += c;
        ++backslashes;
        break;
      case '"':
        double_pending_backslashes();
        out += "\"\"";
        break;
      case '%':
        double_pending_backslashes();
        out += "\"%\"";
        break;
      default:
        out += c;
        backslashes = 0;
        break;
    }
  }
  double_pending_backslashes();
  out += '"';
  return out;
}

std::optional<std::string> cmd_command_line(const std::vector<std::string>& elements) {
  return join_quoted(elements, quote_cmd_arg);
}

std::string cmd_slash_c_text(std::string_view command_line) {
  std::string text = "\"";
  text += command_line;
  text += '"';
  return text;
}

}  // namespace brisko::platform

/*
 * Checks how argument vectors are quoted for a `cmd /D /V:OFF /C` line, using a model of cmd and
 * the C runtime written here. quote_cmd_arg and cmd_command_line build the line and
 * cmd_slash_c_text wraps it. through_cmd then runs the model's steps in a fixed order: outer quote
 * stripping, percent expansion, caret and special-character handling, and CRT splitting. A round
 * trip passes only when the model reports no error and gives back the same argv. A last test feeds
 * elements through the real POSIX shell via the process spawner instead of the model.
 */
#include "platform/command_line.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/process_spawner.hpp"

namespace brisko::platform {
namespace {

// A model of what happens to a `cmd /D /V:OFF /C <text>` line on its way to the started
// program's argv, pessimistic where cmd's own rules are loose:
// 1. /C with more than two quotes: the first and the last quote character are removed.
// 2. %NAME% expands for every NAME that does not start with a quote (as if the environment
//    defined them all); an unmatched % stays and scanning goes on after it.
// 3. Quotes toggle quoting; outside quotes a caret escapes the next character and & | < > ( )
//    would change the command (reported as an error); inside quotes everything is literal.
// 4. The C runtime splits the result into arguments (backslash and quote rules of the UCRT).
struct CmdModelResult {
  // argv is filled only when the special-character step succeeds. error is non-empty exactly when
  // that step failed, and argv stays empty then.
  std::vector<std::string> argv;
  std::string error;
};

// Needs at least two quote characters. For example, `"bw" "x"` becomes `bw" "x`, which the CRT
// split below still reads as the one argument `bw x`.
std::string strip_outer_quotes(std::string text) {
  const std::size_t first = text.find('"');
  const std::size_t last = text.rfind('"');
  if (first == std::string::npos || first == last) return text;
  text.erase(last, 1);
  text.erase(first, 1);
  return text;
}

std::string expand_percent(const std::string& line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '%') {
      const std::size_t close = line.find('%', i + 1);
      // A name needs at least one character and must not start with a quote. So "%%" and
      // `%"PATH"%` are copied as they stand, while "%PATH%" becomes "<EXPANDED>".
      if (close != std::string::npos && close > i + 1 && line[i + 1] != '"') {
        out += "<EXPANDED>";
        i = close + 1;
        continue;
      }
    }
    // An unmatched or refused % is copied alone, and the scan goes on at the next character, so a
    // later % can still open a name.
    out += line[i++];
  }
  return out;
}

// Quote characters are kept in the output because the CRT split needs them. Returns false at the
// first unquoted & | < > ( ), leaving out partly filled.
bool carets_and_specials(const std::string& line, std::string* out, std::string* error) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      *out += c;
    } else if (quoted) {
      *out += c;
    } else if (c == '^') {
      // A caret outside quotes is dropped and the next character is copied literally. A caret at
      // the very end is dropped with nothing after it.
      if (i + 1 < line.size()) *out += line[++i];
    } else if (std::string_view("&|<>()").find(c) != std::string_view::npos) {
      *error = std::string("unquoted special character ") + c;
      return false;
    } else {
      *out += c;
    }
  }
  return true;
}

// Backslashes count only before a quote: 2n backslashes give n and the quote toggles quoting,
// while 2n+1 give n and a literal quote. For example, `"a\\""b"` gives `a\"b`: the two backslashes
// give one, and inside quotes `""` gives a literal quote.
std::vector<std::string> crt_split(const std::string& line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < n && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.append(backslashes, '\\');
        // A run of backslashes can end at a separator or at the end of the line. The character is
        // taken only if it belongs to the argument, so the outer loop stops at the separator.
        if (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    // An argument is pushed even when empty, so `""` gives one empty argument. Trailing blanks
    // give none.
    args.push_back(std::move(arg));
  }
  return args;
}

CmdModelResult through_cmd(const std::string& slash_c_text) {
  CmdModelResult result;
  std::string parsed;
  if (!carets_and_specials(expand_percent(strip_outer_quotes(slash_c_text)), &parsed,
                           &result.error))
    return result;
  result.argv = crt_split(parsed);
  return result;
}

void expect_round_trip(const std::vector<std::string>& elements) {
  // A line that cannot be built fails the round trip at once, so every element passed in here must
  // be one quote_cmd_arg accepts.
  const std::optional<std::string> line = cmd_command_line(elements);
  ASSERT_TRUE(line.has_value());
  const CmdModelResult result = through_cmd(cmd_slash_c_text(*line));
  EXPECT_EQ(result.error, "") << *line;
  EXPECT_EQ(result.argv, elements) << *line;
}

TEST(QuoteCmdArg, ExactForms) {
  struct Case {
    std::string_view element;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"status", R"("status")"},
      {"a b", R"("a b")"},
      {"a&b|c<d>e(f)^g!h", R"("a&b|c<d>e(f)^g!h")"},
      {"say \"hi\"", R"("say ""hi""")"},
      {"%PATH%", R"(""%"PATH"%"")"},
      {"100%", R"("100"%"")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(a\"b)", R"("a\\""b")"},
      {R"(a\%b)", R"("a\\"%"b")"},
      {R"(a\b)", R"("a\b")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quote_cmd_arg(c.element), std::string(c.quoted)) << c.element;
}

// A line feed, a carriage return or a NUL cannot be carried on a cmd line, so the element is
// refused and so is any whole line containing it.
TEST(QuoteCmdArg, RefusesWhatNoCmdLineCanCarry) {
  for (const std::string_view element :
       {std::string_view("a\nb"), std::string_view("a\rb"), std::string_view("a\0b", 3)}) {
    EXPECT_EQ(quote_cmd_arg(element), std::nullopt);
    EXPECT_EQ(cmd_command_line({"bw", std::string(element)}), std::nullopt);
  }
}

TEST(QuoteCmdArg, ElementsPassThroughCmdAsTheSameSingleArguments) {
  const std::vector<std::string> tricky = {"",
                                           " ",
                                           "a b",
                                           "a&b",
                                           "a&&calc",
                                           "x|y",
                                           "a>out",
                                           "<in",
                                           "(x)",
                                           "^",
                                           "a^&b",
                                           "^^",
                                           "\"",
                                           "\"\"",
                                           "a\"&calc\"b",
                                           "\"&\"",
                                           "%PATH%",
                                           "%%",
                                           "%",
                                           "100%",
                                           "%\"PATH\"%",
                                           "\"%PATH%\"",
                                           "!PATH!",
                                           "a\\",
                                           "a\\\\",
                                           "a\\\"b",
                                           "\\\"",
                                           "\\",
                                           "C:\\path with space\\",
                                           "\\\\%x%\\",
                                           "\\%PATH%\\",
                                           "&\"&\"&",
                                           "\xc3\xa9t\xc3\xa9",
                                           "--raw",
                                           "https://vault.example/?a=1&b=%41"};
  expect_round_trip({"C:\\Users\\me\\AppData\\Roaming\\npm\\bw.cmd", "status"});
  // Each tricky element sits between two others, so a quote or caret that leaked past it would
  // change the neighbouring arguments as well.
  for (const std::string& element : tricky) expect_round_trip({"bw.cmd", element, "next"});
  expect_round_trip(tricky);
}

// The fixed seed makes the 3000 rounds the same on every run. Each round builds three elements of
// up to ten characters drawn from the special characters.
TEST(QuoteCmdArg, RandomElementsOfSpecialCharactersRoundTrip) {
  const std::string alphabet = "\"%^&|<>()! \t\\a=;,";
  std::mt19937 rng(1234);
  std::uniform_int_distribution<std::size_t> length(0, 10);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> elements{"bw.cmd"};
    for (int k = 0; k < 3; ++k) {
      std::string element;
      for (std::size_t i = length(rng); i > 0; --i) element += alphabet[pick(rng)];
      elements.push_back(element);
    }
    expect_round_trip(elements);
    // Stops at the first failing round so that one fault is reported once rather than across every
    // round after it.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(QuoteCmdArg, TheModelCatchesNaiveQuoting) {
  // Plain quoting without escapes lets a quote end the quoting and & run a second command.
  EXPECT_NE(through_cmd(cmd_slash_c_text("\"bw\" \"a\"&calc\"\"")).error, "");
  // And a %NAME% inside quotes still expands.
  EXPECT_EQ(through_cmd(cmd_slash_c_text("\"bw\" \"%PATH%\"")).argv,
            (std::vector<std::string>{"bw", "<EXPANDED>"}));
}

TEST(ShInterpreterCommand, ElementsPassThroughTheRealShellUnchanged) {
#ifdef _WIN32
  // The test needs /bin/sh, so it is skipped on Windows.
  GTEST_SKIP() << "no POSIX shell on Windows";
#else
  const std::vector<std::string> elements = {
      "",     "a b", "it's", "'",  "''", "$HOME", "$(echo x)", "`echo x`", "a;b", "a&&b", "a|b",
      ">out", "*",   "~",    "\\", "\"", "a\nb",  "%PATH%",    "\xc3\xa9", "-n",  "!x"};
  const ProcessSpawner& spawner = system_process_spawner();
  // A script without its run bit, which the shell reads.
  char folder[] = "/tmp/brisko-sh-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string script = std::string(folder) + "/launcher";
  // The script prints each argument it gets in brackets. An empty element shows as "[]", so a lost
  // or split argument changes the output.
  std::ofstream(script) << "printf '[%s]' \"$@\"\n";
  // The script has no run bit, so the command must start /bin/sh with the script path and the
  // elements as arguments, and must not run the script directly.
  Result<InterpreterCommand, StartFailure> command = spawner.interpreter_command(script, elements);
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(command->program, "/bin/sh");
  // The child gets only PATH, so nothing else from the test's environment can change what "$HOME"
  // or other elements print.
  std::vector<ChildEnvVar> env{{"PATH", SecretString(std::string_view("/usr/bin:/bin"))}};
  auto result =
      spawner.run(ProcessRequest{command->program, command->args, env, std::chrono::seconds(10)});
  ASSERT_TRUE(result.ok()) << result.error().text;
  std::string expected;
  for (const std::string& e : elements) expected += "[" + e + "]";
  EXPECT_EQ(result->stdout_bytes.view(), expected);
  EXPECT_EQ(result->exit_code, 0);
  std::filesystem::remove_all(folder);
#endif
}

}  // namespace
}  // namespace brisko::platform

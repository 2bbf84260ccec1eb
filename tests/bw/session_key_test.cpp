/*
 * Checks how a session key is pulled out of the text that the bw CLI prints. In these cases
 * parse_session_token prefers the value of a BW_SESSION assignment and otherwise takes the first
 * whitespace-separated word of at least twenty base64 characters. extract_session_token applies
 * that to standard output first, and looks at standard error only when standard output yields
 * nothing. Both return a secret whose view() exposes the characters.
 */
#include "bw/session_key.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brisko {
namespace {

// Session keys as `bw` prints them are 88 base64 characters; shorter ones keep the table readable.
const std::string kKey = "q9Xk2mB7vT4eLw8RzN1pYc5Hd0sFgJuA3oKiVbEt6nMhWlQxCyZr+/Aa==";
// At 32 characters this qualifies as a key word on its own, so several cases use it as a competing
// candidate that must lose.
const std::string kOther = "OtherKey0123456789abcdefABCDEF+/";

// Turns the secret result into a plain optional string, so EXPECT_EQ can compare it with the
// expected column and print any mismatch.
std::optional<std::string> parsed(const std::string& text) {
  auto key = parse_session_token(text);
  if (!key) return std::nullopt;
  return std::string(key->view());
}

TEST(SessionKeyTest, ParsesTheKeyOutOfWhatBwPrints) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> key;
  };
  // In the case-sensitive case, "bw_session=..." is one word containing '_', which is outside
  // base64, so it is neither an assignment nor a key word, and kKey becomes the first qualifying
  // word; the short-value case falls back the same way because "short" has only five characters.
  const Case cases[] = {
      {"raw line", kKey, kKey},
      {"raw line with a line break", kKey + "\n", kKey},
      {"raw line with CRLF and blanks", "\r\n  " + kKey + "  \r\n", kKey},
      {"shell assignment in quotes after prose naming the marker",
       "You are logged in!\n\nTo unlock your vault, set your session key to the `BW_SESSION` "
       "environment variable. ex:\n$ export BW_SESSION=\"" +
           kKey + "\"\n> $env:BW_SESSION=\"" + kKey + "\"\n",
       kKey},
      {"assignment without quotes", "export BW_SESSION=" + kKey + " # keep it", kKey},
      {"blanks around the equals sign", "BW_SESSION =  " + kKey, kKey},
      {"several opening quotes", "BW_SESSION=\"\"" + kKey + "\"", kKey},
      {"assignment wins over an earlier key-like word", kOther + "\nBW_SESSION=" + kKey, kKey},
      {"short assigned value: first qualifying word elsewhere",
       "BW_SESSION=\"short\" then " + kKey + " " + kOther, kKey},
      {"marker without equals sign", "set BW_SESSION to " + kKey, kKey},
      {"marker is case-sensitive", "bw_session=" + kOther + " " + kKey, kKey},
      {"unterminated quote and no other word", "BW_SESSION=\"" + kKey, std::nullopt},
      {"empty quotes and no other word", "BW_SESSION=\"\"", std::nullopt},
      {"unicode white space separates words", "Session:\u00A0" + kKey + "\u3000done", kKey},
      {"twenty characters are enough", "abcdefghij0123456789", "abcdefghij0123456789"},
      {"nineteen are not", "abcdefghij012345678", std::nullopt},
      {"a character outside base64", "abcdefghij-0123456789", std::nullopt},
      {"blank text", " \n\t ", std::nullopt},
      {"empty text", "", std::nullopt},
      {"prose only", "You are not logged in.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.key) << c.what;
}

// Wraps both streams as SecretString in a BwOutput, the way a finished bw run hands them over.
BwOutput output(const std::string& out, const std::string& err) {
  BwOutput o;
  o.stdout_bytes = SecretString(out);
  o.stderr_bytes = SecretString(err);
  return o;
}

TEST(SessionKeyTest, ExtractsFromStandardOutputFirstThenStandardError) {
  struct Case {
    const char* what;
    std::string out;
    std::string err;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"stdout only", kKey + "\n", "", kKey},
      {"stderr only", "", "export BW_SESSION=\"" + kKey + "\"\n", kKey},
      {"both: stdout wins", kKey, kOther, kKey},
      {"stdout without a key falls back", "Saved.", kOther, kOther},
      {"invalid UTF-8 next to the key", "\xFF\xFE " + kKey, "", kKey},
      {"neither", "You are logged in!", "warning", std::nullopt},
  };
  // In the invalid UTF-8 case the two stray bytes form their own word, which is rejected, and the
  // key after the space is still found.
  for (const auto& c : cases) {
    auto key = extract_session_token(output(c.out, c.err));
    EXPECT_EQ(key ? std::optional<std::string>(std::string(key->view())) : std::nullopt, c.key)
        << c.what;
  }
}

}  // namespace
}  // namespace brisko

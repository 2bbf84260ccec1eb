/*
 * Drives scan_json_string, which reads a quoted JSON string from a cursor, decodes it into a
 * JsonStringSink and moves the cursor past the closing quote. The sink can write to a std::string,
 * to a SecretString or nowhere. The LoneSurrogates policy decides whether an unpaired surrogate
 * escape is a fault or becomes U+FFFD, which the result flags. A fault is named by
 * JsonStringFault, together with a pointer to where it stands.
 */
#include "core/json_string_scanner.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/secret_string.hpp"

namespace brisko {
namespace {

struct Scanned {
  JsonStringScan scan;
  std::string decoded;
  std::size_t stop = 0;  // where the scan left off
  std::size_t at = 0;    // where the fault stands
};

// Turns the cursor and fault pointers into offsets from the text's start, so cases can give
// positions as numbers. The at field stays 0 when the scan gives no fault position.
Scanned scan(std::string_view text, LoneSurrogates lone = LoneSurrogates::kRefuse) {
  Scanned out;
  const char* p = text.data();
  out.scan = scan_json_string(p, text.data() + text.size(), JsonStringSink(out.decoded), lone);
  out.stop = static_cast<std::size_t>(p - text.data());
  if (out.scan.at != nullptr) out.at = static_cast<std::size_t>(out.scan.at - text.data());
  return out;
}

TEST(JsonStringScannerTest, DecodesEveryEscapeAndStopsAfterTheClosingQuote) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain text, longer than a word")", "plain text, longer than a word"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // The appended comma shows that the scan stops right after the closing quote rather than at
    // the end of the input.
    const std::string text = std::string(c.in) + ",";
    const Scanned s = scan(text);
    EXPECT_TRUE(s.scan) << c.in;
    EXPECT_EQ(s.decoded, c.out) << c.in;
    EXPECT_EQ(s.stop, c.in.size()) << c.in;
  }
}

TEST(JsonStringScannerTest, NamesEachFaultAndWhereItStands) {
  struct Case {
    std::string_view in;
    JsonStringFault fault;
    std::size_t at;
  };
  const Case cases[] = {
      {R"("abc)", JsonStringFault::kUnterminatedString, 0},
      {"\"ab\ncd\"", JsonStringFault::kControlCharacter, 3},
      {std::string_view("\"a\0\"", 4), JsonStringFault::kControlCharacter, 2},
      {R"("ab\)", JsonStringFault::kUnterminatedEscape, 3},
      {R"("a\x")", JsonStringFault::kInvalidEscape, 2},
      {R"("a\u12G4")", JsonStringFault::kBadHexDigits, 2},
      {R"("a\u12")", JsonStringFault::kBadHexDigits, 2},
      {R"("\ud800\u12")", JsonStringFault::kBadHexDigits, 7},
      {R"("a\udc00")", JsonStringFault::kUnpairedSurrogate, 2},
      {R"("a\ud800x")", JsonStringFault::kUnpairedSurrogate, 2},
      {R"("a\ud800\u0041")", JsonStringFault::kUnpairedSurrogate, 2},
  };
  for (const auto& c : cases) {
    const Scanned s = scan(c.in);
    EXPECT_EQ(s.scan.fault, c.fault) << c.in;
    EXPECT_EQ(s.at, c.at) << c.in;
  }
}

TEST(JsonStringScannerTest, ReplacesLoneSurrogatesWhenAsked) {
  const Scanned lone_high = scan(R"("\ud800\u0041")", LoneSurrogates::kReplace);
  EXPECT_TRUE(lone_high.scan);
  EXPECT_TRUE(lone_high.scan.replaced_lone_surrogate);
  EXPECT_EQ(lone_high.decoded,
            "\xEF\xBF\xBD"
            "A");

  const Scanned lone_low = scan(R"("x\udc00")", LoneSurrogates::kReplace);
  EXPECT_TRUE(lone_low.scan.replaced_lone_surrogate);
  EXPECT_EQ(lone_low.decoded, "x\xEF\xBF\xBD");

  // Broken hex digits stay a fault whatever the policy.
  EXPECT_EQ(scan(R"("\ud800\uZZZZ")", LoneSurrogates::kReplace).scan.fault,
            JsonStringFault::kBadHexDigits);
  // A proper surrogate pair is not lone, so the flag stays false even under kReplace.
  EXPECT_FALSE(scan(R"("\ud83d\ude00")", LoneSurrogates::kReplace).scan.replaced_lone_surrogate);
}

TEST(JsonStringScannerTest, DecodesIntoASecretOrNowhere) {
  const std::string_view text = R"("s\u00e9cret")";
  SecretString secret;
  const char* p = text.data();
  EXPECT_TRUE(scan_json_string(p, text.data() + text.size(), JsonStringSink(secret)));
  EXPECT_EQ(secret.view(),
            "s\xC3\xA9"
            "cret");

  p = text.data();
  // A default JsonStringSink drops the decoded text but still checks the string and moves the
  // cursor to its end.
  EXPECT_TRUE(scan_json_string(p, text.data() + text.size(), JsonStringSink()));
  EXPECT_EQ(p, text.data() + text.size());
}

}  // namespace
}  // namespace brisko

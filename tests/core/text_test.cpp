/*
 * Checks the text helpers: lossy UTF-8 decoding into both std::string and SecretString, trimming
 * and word splitting by Unicode white space, and case handling that touches ASCII only.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace brisko {
namespace {

TEST(TextTest, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Invalid bytes are replaced per maximal subpart. A sequence that starts well but is cut short,
  // like E2 82, yields one U+FFFD. Bytes that can never begin a valid sequence, as in an encoded
  // surrogate or an overlong form, give one U+FFFD each.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated 3-byte sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte replaced
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
    EXPECT_EQ(decode_utf8_lossy_secret(c.in).view(), c.out);
  }
}

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode(" \t\r\n x y \r\n"), "x y");
  EXPECT_EQ(trim_unicode("\u00A0a\u3000"), "a");  // NBSP and ideographic space
  // Zero-width space is not white space.
  EXPECT_EQ(trim_unicode("\u200Ba"), "\u200Ba");
  EXPECT_EQ(trim_unicode("   "), "");
}

TEST(TextTest, WordsSplitAtAnyWhiteSpaceRun) {
  const auto words = split_unicode_words("  one\ttwo\xE2\x80\x83three  ");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "one");
  EXPECT_EQ(words[1], "two");
  EXPECT_EQ(words[2], "three");
}

// Only ASCII letters change case; the UTF-8 bytes of the accented capital pass through as they
// are, so none of this is Unicode case folding.
TEST(TextTest, AsciiCaseHelpersLeaveOtherBytesAlone) {
  EXPECT_EQ(ascii_lowercase("MiXeD \xC3\x89"), "mixed \xC3\x89");
  EXPECT_TRUE(equals_ignore_ascii_case("UnLocked", "unlocked"));
  EXPECT_FALSE(equals_ignore_ascii_case("unlocked ", "unlocked"));
  EXPECT_TRUE(ends_with_ignore_ascii_case("bw.CMD", ".cmd"));
}

}  // namespace
}  // namespace brisko

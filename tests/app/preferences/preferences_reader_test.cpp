/*
 * Table-driven tests that fix exactly which texts parse_preferences accepts and which record each
 * one yields. An empty optional stands for a rejected text. Each ReadCase pairs a case name, an
 * input text and the expected result. The one parameterized test compares the parse against it,
 * and the case name doubles as the gtest parameter name. The cases cover the object form, the
 * array form, the TTL number rules, string escapes and UTF-8 checks, and texts that are not a
 * preferences file at all. A separate test skips a deeply nested unknown value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/preferences/preferences_store.hpp"

namespace brisko {
namespace {

using namespace std::string_literals;

// Builds the expected record positionally in the aggregate's member order: terms, then TTL, then
// hotkey. Each case's expectation then fits on one line.
UserPreferences prefs(std::optional<TermsAcceptancePreference> terms,
                      std::optional<std::uint64_t> ttl, std::optional<std::string> hotkey) {
  return UserPreferences{std::move(terms), ttl, std::move(hotkey)};
}
// Version first, then accepted_at. This is the same order the array form uses, so
// ["2026-02-16","1771200000"] and the object form both compare equal to this value.
const TermsAcceptancePreference kTerms{"2026-02-16", "1771200000"};
// The expectation for every rejected text. Only an empty optional equals it, so a parser that
// returns even an empty record for such a text fails the case.
const std::optional<UserPreferences> kFailure = std::nullopt;
// Accepted with nothing set, which differs from kFailure: "{}" yields this, while "" and "null"
// yield kFailure.
const UserPreferences kEmpty{};

// One row of the table. The name becomes the gtest parameter name, so names must be unique and
// hold only letters, digits and underscores.
struct ReadCase {
  std::string name;
  std::string text;
  std::optional<UserPreferences> expected;
};

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, ReadsExactlyTheAcceptedForms) {
  // The text is streamed on failure because many cases differ only in a few bytes.
  EXPECT_EQ(parse_preferences(GetParam().text), GetParam().expected) << GetParam().text;
}

// Worked limits from the table. 18446744073709551615 is the largest std::uint64_t and is accepted;
// one more overflows and fails. Fractions, exponents, a leading zero and a minus sign all fail for
// the TTL, yet "1e400" under an unknown key is only skipped. A known key given twice fails even
// when both values are null, while a repeated unknown key is fine. The array form allows at most
// three elements, with missing trailing ones left empty.
INSTANTIATE_TEST_SUITE_P(
    Preferences, ReaderTest,
    ::testing::Values(
        // Objects.
        ReadCase{"EmptyObject", "{}", kEmpty},
        ReadCase{"AllThree",
                 R"({"terms":{"version":"2026-02-16","accepted_at":"1771200000"},)"
                 R"("session_ttl_min":480,"hotkey":"Alt+Shift+P"})",
                 prefs(kTerms, 480, "Alt+Shift+P")},
        ReadCase{"Nulls", R"({"terms":null,"session_ttl_min":null,"hotkey":null})", kEmpty},
        ReadCase{"WhiteSpaceAround", " \t\r\n{ \"hotkey\" : \"K\" }\n\r\t ",
                 prefs(std::nullopt, std::nullopt, "K")},
        ReadCase{"EscapesDecoded", R"({"hotkey":"A\"\\\/\u00e9\n"})",
                 prefs(std::nullopt, std::nullopt, "A\"\\/\xC3\xA9\n")},
        ReadCase{"KeyCaseMatters", R"({"Hotkey":"K","HOTKEY":5})", kEmpty},
        ReadCase{"UnknownKeysSkippedWhateverTheirType",
                 R"({"x":{"a":[1,{"b":[true,null,1.5e3,"s"]}]},"y":-3.5,"hotkey":"K","z":[]})",
                 prefs(std::nullopt, std::nullopt, "K")},
        ReadCase{"UnknownKeyRepeatedIsFine", R"({"x":1,"x":2})", kEmpty},
        // Skipped whatever their value, even one no number or text can hold.
        ReadCase{"UnknownKeyHugeNumber",
                 R"({"x":1e400,"terms":{"version":"2026-02-16","accepted_at":"1771200000"}})",
                 prefs(kTerms, std::nullopt, std::nullopt)},
        ReadCase{"UnknownKeyLoneSurrogate",
                 R"({"terms":{"version":"2026-02-16","accepted_at":"1771200000"},"x":"\ud800"})",
                 prefs(kTerms, std::nullopt, std::nullopt)},
        ReadCase{"UnknownKeyLoneSurrogateInsideTerms",
                 R"({"terms":{"n":["\udc00",-1e-400],"version":"v","accepted_at":"t"}})",
                 prefs(TermsAcceptancePreference{"v", "t"}, std::nullopt, std::nullopt)},
        ReadCase{"KeyNameWithLoneSurrogateIsUnknown", R"({"\ud800":5,"hotkey":"K"})",
                 prefs(std::nullopt, std::nullopt, "K")},
        ReadCase{"SurrogatePairDecoded", R"({"hotkey":"\ud83d\ude00"})",
                 prefs(std::nullopt, std::nullopt, "\xF0\x9F\x98\x80")},
        ReadCase{"UnknownKeysInsideTermsSkipped",
                 R"({"terms":{"note":{"version":5},"version":"v","accepted_at":"t","n":[1]}})",
                 prefs(TermsAcceptancePreference{"v", "t"}, std::nullopt, std::nullopt)},
        ReadCase{"DuplicateKnownKey", R"({"hotkey":"A","hotkey":"B"})", kFailure},
        ReadCase{"DuplicateNullKnownKey", R"({"session_ttl_min":null,"session_ttl_min":null})",
                 kFailure},
        ReadCase{"DuplicateVersion", R"({"terms":{"version":"a","version":"b","accepted_at":"t"}})",
                 kFailure},
        ReadCase{"TermsWithoutAcceptedAt", R"({"terms":{"version":"2026-02-16"}})", kFailure},
        ReadCase{"TermsVersionNull", R"({"terms":{"version":null,"accepted_at":"t"}})", kFailure},
        ReadCase{"TermsVersionNumber", R"({"terms":{"version":1,"accepted_at":"t"}})", kFailure},
        ReadCase{"TermsString", R"({"terms":"2026-02-16"})", kFailure},
        // Numbers.
        ReadCase{"TtlZero", R"({"session_ttl_min":0})", prefs(std::nullopt, 0, std::nullopt)},
        ReadCase{"TtlMax", R"({"session_ttl_min":18446744073709551615})",
                 prefs(std::nullopt, 18446744073709551615ULL, std::nullopt)},
        ReadCase{"TtlOverflow", R"({"session_ttl_min":18446744073709551616})", kFailure},
        ReadCase{"TtlFraction", R"({"session_ttl_min":1440.0})", kFailure},
        ReadCase{"TtlExponent", R"({"session_ttl_min":1e3})", kFailure},
        ReadCase{"TtlHugeExponent", R"({"session_ttl_min":1e400})", kFailure},
        ReadCase{"TtlNegative", R"({"session_ttl_min":-1})", kFailure},
        ReadCase{"TtlString", R"({"session_ttl_min":"1440"})", kFailure},
        ReadCase{"TtlLeadingZero", R"({"session_ttl_min":0240})", kFailure},
        ReadCase{"HotkeyNumber", R"({"hotkey":5})", kFailure},
        ReadCase{"HotkeyBoolean", R"({"hotkey":true})", kFailure},
        ReadCase{"HotkeyObject", R"({"hotkey":{}})", kFailure},
        // Arrays.
        ReadCase{"EmptyArray", "[]", kEmpty},
        ReadCase{"ArrayWithTrailingMissing", "[null,240]", prefs(std::nullopt, 240, std::nullopt)},
        ReadCase{"ArrayFull", R"([["2026-02-16","1771200000"],480,"Alt+Shift+P"])",
                 prefs(kTerms, 480, "Alt+Shift+P")},
        ReadCase{"ArrayWithTermsObject", R"([{"version":"v","accepted_at":"t"}])",
                 prefs(TermsAcceptancePreference{"v", "t"}, std::nullopt, std::nullopt)},
        ReadCase{"ObjectWithTermsArray", R"({"terms":["v","t"]})",
                 prefs(TermsAcceptancePreference{"v", "t"}, std::nullopt, std::nullopt)},
        ReadCase{"ArrayFourElements", "[null,null,null,null]", kFailure},
        ReadCase{"ArrayWrongType", R"([null,"240"])", kFailure},
        ReadCase{"TermsArrayOneElement", R"({"terms":["v"]})", kFailure},
        ReadCase{"TermsArrayThreeElements", R"({"terms":["v","t","x"]})", kFailure},
        ReadCase{"TermsArrayNonString", R"({"terms":["v",5]})", kFailure},
        // Not a preferences file at all.
        ReadCase{"Empty", "", kFailure}, ReadCase{"OnlyWhiteSpace", " \n", kFailure},
        ReadCase{"Null", "null", kFailure}, ReadCase{"Number", "5", kFailure},
        ReadCase{"String", R"("hotkey")", kFailure},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{}", kFailure},
        ReadCase{"FormFeedIsNotWhiteSpace", "\f{}", kFailure},
        ReadCase{"NoBreakSpaceIsNotWhiteSpace", "{}\xC2\xA0", kFailure},
        ReadCase{"TrailingValue", "{} {}", kFailure},
        ReadCase{"NulAfterTheValue",
                 R"({"terms":{"version":"2026-02-16","accepted_at":"1771200000"}})"
                 "\0garbage"s,
                 kFailure},
        ReadCase{"NulAlone", "{}\0"s, kFailure},
        ReadCase{"TrailingComma", R"({"hotkey":"K",})", kFailure},
        ReadCase{"Comment", "/* c */ {}", kFailure},
        ReadCase{"Truncated", R"({"hotkey":"K")", kFailure},
        ReadCase{"InvalidUtf8InString", "{\"hotkey\":\"\xC3\x28\"}", kFailure},
        ReadCase{"InvalidUtf8InSkippedString", "{\"x\":\"\xFF\"}", kFailure},
        ReadCase{"LoneSurrogateEscape", R"({"hotkey":"\ud800"})", kFailure},
        ReadCase{"LoneLowSurrogateEscape", R"({"hotkey":"a\udc00"})", kFailure},
        ReadCase{"HighSurrogateBeforeAnotherEscape", R"({"hotkey":"\ud800\n"})", kFailure},
        ReadCase{"RawControlCharacterInString", "{\"hotkey\":\"a\tb\"}", kFailure}),
    [](const auto& test) { return test.param.name; });

// Unknown values must be skipped with an explicit depth count rather than one call per level.
TEST(PreferencesReader, SkipsDeeplyNestedUnknownValuesWithoutRecursing) {
  // Deep enough that one stack frame per bracket would risk overflowing a default thread stack.
  const std::size_t depth = 200000;
  // The brackets are balanced, so the text is valid: with depth 2 it would read
  // {"x":[[]],"hotkey":"K"}.
  const std::string text =
      "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"hotkey\":\"K\"}";
  // The hotkey after the nested value must still be read, which shows the skip found the right
  // closing bracket.
  EXPECT_EQ(parse_preferences(text), prefs(std::nullopt, std::nullopt, "K"));
}

}  // namespace
}  // namespace brisko

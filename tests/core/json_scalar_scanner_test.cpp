/*
 * Checks the JSON number and literal scanners through their shared contract. Each takes a cursor
 * by reference and an end pointer, moves the cursor past a match and leaves it in place on
 * failure. A number scan reports its lexeme and whether it is integral, or else a fault and the
 * position where the missing digit should stand.
 */
#include "core/json_scalar_scanner.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace brisko {
namespace {

// Each input ends, or goes on with a byte the grammar cannot continue with, so the lexeme shows
// where the scan stopped. For example, "0123" yields "0" because a leading zero ends the integer
// part, and "1.0.1" yields "1.0" because only one fraction is allowed. The twenty-digit case is
// too large for any 64-bit integer yet stays integral, so integral describes the form of the text,
// not its range.
TEST(JsonScalarScannerTest, NumbersEndWhereTheGrammarDoes) {
  struct Case {
    std::string_view in;
    std::string_view lexeme;
    bool integral;
  };
  const Case cases[] = {
      {"0", "0", true},
      {"-0", "-0", true},
      {"42,", "42", true},
      {"0123", "0", true},
      {"-12]", "-12", true},
      {"1.5}", "1.5", false},
      {"2e0", "2e0", false},
      {"2E+10 ", "2E+10", false},
      {"-0.25e-3x", "-0.25e-3", false},
      {"1.0.1", "1.0", false},
      {"18446744073709551616", "18446744073709551616", true},
  };
  for (const Case& c : cases) {
    const char* p = c.in.data();
    const JsonNumberScan scan = scan_json_number(p, c.in.data() + c.in.size());
    ASSERT_TRUE(scan) << c.in;
    EXPECT_EQ(scan.lexeme, c.lexeme) << c.in;
    EXPECT_EQ(scan.integral, c.integral) << c.in;
    // The cursor moves exactly past the lexeme and no further.
    EXPECT_EQ(p, c.in.data() + c.lexeme.size()) << c.in;
  }
}

// "+1" and ".5" fault at offset 0 because JSON allows neither a plus sign nor a bare fraction.
// "1.e5" faults at offset 2, just after the dot, because a fraction needs a digit before any
// exponent.
TEST(JsonScalarScannerTest, AMissingDigitIsReportedWhereItShouldStand) {
  struct Case {
    std::string_view in;
    JsonNumberFault fault;
    std::size_t at;
  };
  const Case cases[] = {
      {"-", JsonNumberFault::kMissingDigit, 1},
      {"-x", JsonNumberFault::kMissingDigit, 1},
      {"+1", JsonNumberFault::kMissingDigit, 0},
      {".5", JsonNumberFault::kMissingDigit, 0},
      {"1.", JsonNumberFault::kMissingFractionDigit, 2},
      {"1.e5", JsonNumberFault::kMissingFractionDigit, 2},
      {"1e", JsonNumberFault::kMissingExponentDigit, 2},
      {"1e+", JsonNumberFault::kMissingExponentDigit, 3},
      {"0.5E-x", JsonNumberFault::kMissingExponentDigit, 5},
  };
  for (const Case& c : cases) {
    const char* p = c.in.data();
    const JsonNumberScan scan = scan_json_number(p, c.in.data() + c.in.size());
    EXPECT_EQ(scan.fault, c.fault) << c.in;
    EXPECT_EQ(scan.at, c.in.data() + c.at) << c.in;
    // A failed scan leaves the cursor at the start, even though the fault position lies further
    // on.
    EXPECT_EQ(p, c.in.data()) << c.in;
  }
}

TEST(JsonScalarScannerTest, LiteralsMatchWholeOrNotAtAll) {
  const std::string_view text = "nulltru";
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  // A literal must match in full, so "true" fails against text that begins "null" and the cursor
  // stays put.
  EXPECT_FALSE(scan_json_literal(p, end, "true"));
  EXPECT_EQ(p, text.data());
  EXPECT_TRUE(scan_json_literal(p, end, "null"));
  EXPECT_EQ(p, text.data() + 4);
  EXPECT_FALSE(scan_json_literal(p, end, "true"));  // the text ends inside the word
  EXPECT_EQ(p, text.data() + 4);
}

}  // namespace
}  // namespace brisko

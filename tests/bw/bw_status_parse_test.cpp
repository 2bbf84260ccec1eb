/*
 * Tests parse_bw_status, which turns the text printed by `bw status` into a BwStatus, and to_json,
 * which writes that status and a version reply back out. The first test feeds well-formed outputs
 * and checks how each key is read or falls back. The next two check the errors: blank output gets
 * its own message, and anything but one JSON value gets a fixed prefix followed by the reader's
 * detail. The detail gives a byte position or a number problem but never quotes the output, which
 * may hold a session key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bw/bw_status.hpp"

namespace brisko {
namespace {

using namespace std::string_literals;

// Only the exact keys "status", "userEmail" and "serverUrl" count, each on its own. A key that is
// not a string falls back alone: status to "unknown", the other two to no value. An empty status
// string is kept. Any top-level value that is not an object gives all three fallbacks. Unicode
// blanks around the object are trimmed, and an invalid byte becomes U+FFFD.
TEST(BwStatusParseTest, ReadsTheThreeKeysExactlyAndFallsBackPerKey) {
  struct Case {
    std::string out;
    BwStatus status;
  };
  const Case cases[] = {
      {R"({"serverUrl":null,"lastSync":null,"status":"unauthenticated"})",
       {"unauthenticated", std::nullopt, std::nullopt}},
      {R"({"status":"locked","userEmail":"a@example.com"})",
       {"locked", "a@example.com", std::nullopt}},
      {R"({"serverUrl":"https://127.0.0.1:8443","userEmail":"a@example.com","status":"UNLOCKED"})",
       {"UNLOCKED", "a@example.com", "https://127.0.0.1:8443"}},
      {R"({"status":""})", {"", std::nullopt, std::nullopt}},
      {R"({"status":5,"userEmail":7,"serverUrl":["https://x"]})",
       {"unknown", std::nullopt, std::nullopt}},
      {R"({"Status":"locked","useremail":"a@example.com","server_url":"https://x"})",
       {"unknown", std::nullopt, std::nullopt}},
      {R"([{"status":"locked"}])", {"unknown", std::nullopt, std::nullopt}},
      {R"("locked")", {"unknown", std::nullopt, std::nullopt}},
      {"null", {"unknown", std::nullopt, std::nullopt}},
      {"\u00A0\r\n{\"status\":\"locked\"}\n\u3000", {"locked", std::nullopt, std::nullopt}},
      {"{\"status\":\"locked\",\"userEmail\":\"a\xFF@example.com\"}",
       {"locked", "a\uFFFD@example.com", std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto status = parse_bw_status(c.out);
    // ASSERT stops a failing case before `*status` is read, and prints the reader's message.
    ASSERT_TRUE(status.ok()) << c.out << ": " << status.error().message;
    EXPECT_EQ(*status, c.status) << c.out;
  }
}

// Blank means empty after trimming, so a lone no-break space counts. It gets the empty-output
// message, not the invalid-JSON one.
TEST(BwStatusParseTest, RefusesBlankOutputAndAnythingButOneJsonValue) {
  for (const std::string out : {"", " \r\n\t ", "\u00A0"}) {
    const auto status = parse_bw_status(out);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              make_error(error_kind::kInvalidOutput, "bw status returned empty output"));
  }
  const std::string prefix = "bw status returned invalid JSON: ";
  // A NUL byte ends nothing: what follows it is still text after the value. A byte-order mark is
  // no white space, as for the listing.
  for (const std::string& out :
       {R"({"status":"locked"} trailing)"s, R"({"status":"locked"}{})"s, "You are not logged in."s,
        R"({"status":"locked")"s, "{\"status\":\"unlocked\"}\0garbage"s,
        "{\"status\":\"unlocked\"}\0"s, "\xEF\xBB\xBF{\"status\":\"unlocked\"}"s}) {
    const auto status = parse_bw_status(out);
    ASSERT_FALSE(status.ok()) << out;
    EXPECT_EQ(status.error().kind, error_kind::kInvalidOutput);
    // The message must be longer than the prefix, so some detail from the reader follows it.
    ASSERT_GT(status.error().message.size(), prefix.size()) << "reader's text missing: " << out;
    EXPECT_EQ(status.error().message.substr(0, prefix.size()), prefix);
  }
}

// What `bw` printed can hold a session key, so the message gives the reader's position only.
TEST(BwStatusParseTest, InvalidJsonIsReportedByPositionWithoutQuotingTheOutput) {
  // The detail is the only part of the message that depends on the input, so each case checks that
  // it names a place or a problem and not the text.
  const std::string key = "q2Vn5Zt8Lr0Xw3Yb7Mk1Pd4Hs6Jf9Ga2Ce5Ru8Tx0==";
  const struct {
    std::string out;
    std::string detail;
  } cases[] = {
      {key, "a syntax error at byte 1"},
      {R"({"status":"unlocked","key":")" + key, "a syntax error at byte 72"},
      {R"({"status":"unlocked"} )" + key, "a syntax error at byte 23"},
      {R"({"status":1e999,"key":")" + key + R"("})", "a number out of range"},
  };
  // Positions count bytes from 1. In the second case the object's opening text is 28 bytes and the
  // key is 43, so the unterminated string runs out at byte 72. In the third case the object and
  // its space fill 22 bytes, so the key's first byte is 23. The out-of-range number gives no
  // position at all.
  for (const auto& c : cases) {
    const auto status = parse_bw_status(c.out);
    ASSERT_FALSE(status.ok()) << c.out;
    EXPECT_EQ(status.error().kind, error_kind::kInvalidOutput);
    EXPECT_EQ(status.error().message, "bw status returned invalid JSON: " + c.detail);
  }
}

// Members are written in the order status, user_email, server_url, with null for a missing text. A
// default BwStatus has status "unknown".
TEST(BwStatusParseTest, RepliesKeepTheirKeyOrderAndWriteAbsentTextsAsNull) {
  EXPECT_EQ(to_json(BwStatus{"locked", "a@example.com", std::nullopt}).dump(),
            R"({"status":"locked","user_email":"a@example.com","server_url":null})");
  EXPECT_EQ(to_json(BwStatus{}).dump(),
            R"({"status":"unknown","user_email":null,"server_url":null})");
  EXPECT_EQ(to_json(BwVersionReply{"2026.9.0"}).dump(), R"({"version":"2026.9.0"})");
}

}  // namespace
}  // namespace brisko

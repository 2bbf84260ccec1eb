// The page arguments' reader must see exactly the JSON a general reader sees: the same values,
// the same number kinds (the argument decoding tells integers, unsigned and floating point apart)
// and the same texts refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dispatch/command_call.hpp"

namespace brisko::app {
namespace {

// The kinds of every value, depth first, so that 1 and 1.0 or 1 and -1 differ.
void kinds(const ArgsJson& value, std::string& out) {
  out.push_back(static_cast<char>('a' + static_cast<int>(value.type())));
  if (value.is_structured()) {
    for (const auto& element : value) kinds(element, out);
  }
}

std::string outcome(const ArgsJson& value) {
  if (value.is_discarded()) return "refused";
  const auto dumped = value.dump();
  std::string out(dumped.data(), dumped.size());
  out += " ";
  kinds(value, out);
  return out;
}

TEST(ReadArgsJson, AgreesWithAGeneralJsonReader) {
  const std::vector<std::string> texts = {
      R"({})",
      R"( {"query" : "git" , "limit" : 5 } )",
      R"({"limit":null,"a":true,"b":false})",
      R"({"minutes":-1})",
      R"({"minutes":0})",
      R"({"minutes":-0})",
      R"({"minutes":1440.5})",
      R"({"minutes":1e2})",
      R"({"minutes":1E+2})",
      R"({"minutes":2.5e-3})",
      R"({"minutes":18446744073709551615})",
      R"({"minutes":18446744073709551616})",
      R"({"minutes":-9223372036854775808})",
      R"({"minutes":-9223372036854775809})",
      R"({"itemIds":["a","b",[],{},1]})",
      R"({"action":{"type":"start","sessionId":3,"nested":{"x":[null]}}})",
      R"({"a":1,"a":"last"})",
      R"({"p":"\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00\u0000"})",
      "{\"p\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}",
      R"([1,2])",
      R"("text")",
      R"(42)",
      // refused
      "",
      "   ",
      R"({"a":1} x)",
      R"({"a":1}})",
      R"({"a":01})",
      R"({"a":.5})",
      R"({"a":1.})",
      R"({"a":1e})",
      R"({"a":-})",
      R"({"a":+1})",
      R"({"a":1e400})",
      R"({"a":tru})",
      R"({"a":nul})",
      R"({"a":"b",})",
      R"({,})",
      R"({"a"})",
      R"({"a" 1})",
      R"({a:1})",
      R"([1,])",
      R"({"a":"\q"})",
      R"({"a":"\u12"})",
      R"({"a":"\ud800"})",
      R"({"a":"\udc00"})",
      R"({"a":"\ud800\u0041"})",
      R"({"a":"unterminated)",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"\xff\"}",
      "{\"a\":\"\xc3\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
  };
  for (const std::string& text : texts) {
    const ArgsJson expected = ArgsJson::parse(text, nullptr, /*allow_exceptions=*/false);
    EXPECT_EQ(outcome(read_args_json(text)), outcome(expected)) << text;
  }
}

// A number too small for a double reads as zero however it is written, with or without an
// exponent; one too large is refused.
TEST(ReadArgsJson, TooSmallIsZeroAndTooLargeIsRefused) {
  const std::string zeros(330, '0');
  for (const std::string& number :
       {std::string("1e-400"), std::string("-1e-400"), "0." + zeros + "1", "-0." + zeros + "25",
        "0." + zeros + "1e5", std::string("1e-99999999999999999999")}) {
    const ArgsJson value = read_args_json(R"({"a":)" + number + "}");
    ASSERT_FALSE(value.is_discarded()) << number;
    EXPECT_EQ(value.at("a").get<double>(), 0.0) << number;
  }
  for (const std::string& number :
       {std::string("1e400"), "1" + zeros, std::string("0.1e401"), "0." + zeros + "1e700"}) {
    EXPECT_TRUE(read_args_json(R"({"a":)" + number + "}").is_discarded()) << number;
  }
}

TEST(ReadArgsJson, NestingIsBounded) {
  EXPECT_FALSE(read_args_json(R"({"a":)" + std::string(100, '[') + std::string(100, ']') + "}")
                   .is_discarded());
  EXPECT_TRUE(read_args_json(std::string(100000, '[') + std::string(100000, ']')).is_discarded());
}

}  // namespace
}  // namespace brisko::app

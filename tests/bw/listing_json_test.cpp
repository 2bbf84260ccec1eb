/*
 * Tests read_bw_item_listing, which reads the JSON of `bw list items` into items and reports bad
 * JSON as a message with a line, a column and what was expected. It also tests
 * parse_bw_item_listing, which first decodes raw output lossily, trims it and treats blank as no
 * items, then wraps any reader error as kInvalidOutput. The helpers read and read_one flatten each
 * item to a ListedItemRecord so whole items can be compared. The cases cover which elements become
 * items, how each field is chosen from duplicate, mistyped or alternately named members, and that
 * no state carries over from one item to the next.
 */
#include "bw/listing_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/listed_item_record.hpp"

namespace brisko {
namespace {

using Text = std::optional<std::string>;

// A BwItem with plain texts, comparable and printable.
using Flat = testing::ListedItemRecord;

// A failed read is recorded as a non-fatal failure and gives an empty vector. So a test that
// expects no items also proves that the read itself succeeded.
std::vector<Flat> read(std::string_view json) {
  auto items = read_bw_item_listing(json);
  EXPECT_TRUE(items.ok()) << json << ": " << (items.ok() ? "" : items.error());
  std::vector<Flat> out;
  if (items.ok()) {
    for (const auto& item : *items) out.push_back(testing::listed_record_of(item));
  }
  return out;
}

// One element's record, read from `{"id":"x", <members>}`.
Flat read_one(const std::string& members) {
  // Every element gets id "x", so expected records only need `.id = "x"` plus the fields under
  // test.
  const auto items = read("[{\"id\":\"x\"," + members + "}]");
  EXPECT_EQ(items.size(), 1u) << members;
  // On a wrong count the helper returns a default record so the calling test can still compare and
  // report.
  return items.empty() ? Flat{} : items.front();
}

// Only objects whose last "id" member is a non-empty string become items. That is why
// {"id":"b","id":7} is dropped and {"id":7,"id":"c"} yields "c". Strings, numbers, null and nested
// arrays are skipped rather than rejected.
TEST(ListingJsonTest, ElementsNeedAStringIdOfAtLeastOneCharacter) {
  const auto items =
      read(R"([{"id":"a"},{"name":"no id"},{"id":"  "},{"id":""},{"id":5},{"id":null},)"
           R"("text",3,null,[{"id":"nested"}],{"id":"b","id":7},{"id":7,"id":"c"}])");
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  // A blank id passes here; building the cache entry drops it. The last of repeated members wins.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "  ", "c"}));
}

// Any string is kept as is, even an empty one. Null, an array or a missing name all give
// "Untitled".
TEST(ListingJsonTest, NameIsTakenUnchangedAndAbsentGivesUntitled) {
  EXPECT_EQ(read_one(R"("name":"  Mail  ")").name, "  Mail  ");
  EXPECT_EQ(read_one(R"("name":"")").name, "");
  EXPECT_EQ(read_one(R"("name":null)").name, "Untitled");
  EXPECT_EQ(read_one(R"("name":["x"])").name, "Untitled");
  EXPECT_EQ(read_one(R"("notes":"x")").name, "Untitled");
}

// A number counts only as the exact lexemes 1 to 4, so 2.0, 1e0 and -0 give "unknown" even though
// their values match. A string is trimmed of Unicode blanks and compared without case, as a digit
// or a name. "note" and "secure_note" both give secure_note, but "secure note" with a space does
// not.
TEST(ListingJsonTest, TypeByNumberLexemeOrNormalisedString) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "login"},
      {"2", "secure_note"},
      {"3", "card"},
      {"4", "identity"},
      {"0", "unknown"},
      {"5", "unknown"},
      {"-1", "unknown"},
      {"-0", "unknown"},
      {"2.0", "unknown"},
      {"1e0", "unknown"},
      {"3E0", "unknown"},
      {"20", "unknown"},
      {"1.5e3", "unknown"},
      {"\"1\"", "login"},
      {"\"Login\"", "login"},
      {"\" NOTE \"", "secure_note"},
      {"\"2\"", "secure_note"},
      {"\"Secure_Note\"", "secure_note"},
      {"\" 3\"", "card"},
      {"\"CARD\"", "card"},
      {"\"4\"", "identity"},
      {"\"identity\"", "identity"},
      {"\"5\"", "unknown"},
      {"\"\"", "unknown"},
      {"\"secure note\"", "unknown"},
      {"\"\\u00a0card\\n\"", "card"},
      {"true", "unknown"},
      {"null", "unknown"},
      {"[2]", "unknown"},
      {"{\"type\":2}", "unknown"},
  };
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(read_one(std::string("\"type\":") + json).item_type, expected) << json;
  }
  EXPECT_EQ(read_one(R"("name":"n")").item_type, "unknown");
  // The later "type" wins, and "x" is no known type.
  EXPECT_EQ(read_one(R"("type":1,"type":"x")").item_type, "unknown");
}

// Login texts keep their blanks and may be empty. A uri counts only from an object with a string
// "uri", empty included, and other members such as "match" are ignored.
TEST(ListingJsonTest, LoginTextsAreTakenUnchangedAndUrisNeedAStringUri) {
  const Flat login = read_one(
      R"("login":{"username":"","password":" p w ","totp":"otpauth://totp/x?secret=AB",)"
      R"("uris":[{"uri":"x"},{},{"uri":5},"site",null,{"match":null,"uri":" y "},{"uri":""}],)"
      R"("fido2Credentials":[{"keyValue":"k"}]})");
  EXPECT_EQ(login.username, Text(""));
  EXPECT_EQ(login.password, Text(" p w "));
  EXPECT_EQ(login.totp, Text("otpauth://totp/x?secret=AB"));
  EXPECT_EQ(login.uris, (std::vector<std::string>{"x", " y ", ""}));

  // Login texts of the wrong type are simply absent, so the record matches one with only an id.
  const Flat wrong_types =
      read_one(R"("login":{"username":1,"password":null,"totp":{},"uris":{"uri":"x"}})");
  EXPECT_EQ(wrong_types, (Flat{.id = "x"}));
  EXPECT_EQ(read_one(R"("login":"user:pass")"), (Flat{.id = "x"}));
  // The later "login", which is null, replaces the earlier object, so its password is lost.
  EXPECT_EQ(read_one(R"("login":{"password":"p"},"login":null)"), (Flat{.id = "x"}));
}

// Card texts are trimmed and a blank one is absent. Each field has a preferred name and a
// fallback: expMonth over exp_month, expYear over exp_year, code over cvv, cardholderName over
// cardholder. The fallback is used only when the preferred one is missing, null or blank, whatever
// the member order, so {"exp_month":"01","expMonth":"12"} gives 12.
TEST(ListingJsonTest, CardTextsAreTrimmedNonBlankWithKeyFallbacks) {
  struct Case {
    const char* card;
    Flat expected;
  };
  const Case cases[] = {
      {R"({"brand":"  Visa ","number":" 4111 1111 1111 1111 "})",
       {.id = "x", .card_brand = "Visa", .card_number = "4111 1111 1111 1111"}},
      {R"({"brand":"   ","number":""})", {.id = "x"}},
      {R"({"expMonth":"  ","exp_month":"07","expYear":null,"exp_year":" 2031 "})",
       {.id = "x", .card_exp_month = "07", .card_exp_year = "2031"}},
      {R"({"exp_month":"01","expMonth":"12"})", {.id = "x", .card_exp_month = "12"}},
      {R"({"code":"123","cvv":"999"})", {.id = "x", .card_cvv = "123"}},
      {R"({"cvv":"999","code":"\t"})", {.id = "x", .card_cvv = "999"}},
      {R"({"cardholderName":"Ann Lee","cardholder":"A. Lee"})",
       {.id = "x", .card_holder = "Ann Lee"}},
      {R"({"cardholderName":null,"cardholder":" A. Lee"})", {.id = "x", .card_holder = "A. Lee"}},
      {R"({"number":4111,"code":123})", {.id = "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_one(std::string("\"card\":") + c.card), c.expected) << c.card;
  }
  // A card that is not an object adds nothing.
  EXPECT_EQ(read_one(R"("card":["Visa"])"), (Flat{.id = "x"}));
}

// The 2024 and 2025 CLIs print every member, null where empty; 2026 leaves such members out.
TEST(ListingJsonTest, ReadsTheOutputsOfOldAndNewCliVersions) {
  // Members set to null here read the same as members left out below, and extra members such as
  // fields or dates are ignored.
  const std::string with_nulls =
      R"([{"passwordHistory":null,"revisionDate":"2024-08-01T10:00:00.000Z",)"
      R"("creationDate":"2024-08-01T10:00:00.000Z","deletedDate":null,"object":"item",)"
      R"("id":"0c1f","organizationId":null,"folderId":null,"type":1,"reprompt":0,)"
      R"("name":"Mail","notes":null,"favorite":false,"fields":[{"name":"pin","value":"9",)"
      R"("type":1,"linkedId":null}],"login":{"fido2Credentials":[],"uris":[{"match":null,)"
      R"("uri":"https://mail.example"}],"username":"ann","password":"pw","totp":null,)"
      R"("passwordRevisionDate":null},"collectionIds":[]},)"
      R"({"object":"item","id":"9a2e","organizationId":null,"folderId":null,"type":3,)"
      R"("reprompt":0,"name":"Visa","notes":null,"favorite":false,"card":{)"
      R"("cardholderName":null,"brand":"Visa","number":"4111111111111111","expMonth":"7",)"
      R"("expYear":"2031","code":"123"},"collectionIds":[],"deletedDate":null}])";
  const std::string without_nulls =
      R"([{"object":"item","id":"0c1f","type":1,"reprompt":0,"name":"Mail","favorite":false,)"
      R"("fields":[{"name":"pin","value":"9","type":1}],"login":{"fido2Credentials":[],)"
      R"("uris":[{"uri":"https://mail.example"}],"username":"ann","password":"pw"},)"
      R"("collectionIds":[],"revisionDate":"2026-09-01T10:00:00.000Z"},)"
      R"({"object":"item","id":"9a2e","type":3,"reprompt":0,"name":"Visa","favorite":false,)"
      R"("card":{"brand":"Visa","number":"4111111111111111","expMonth":"7","expYear":"2031",)"
      R"("code":"123"},"collectionIds":[]}])";
  const std::vector<Flat> expected = {
      {.id = "0c1f",
       .name = "Mail",
       .item_type = "login",
       .uris = {"https://mail.example"},
       .username = "ann",
       .password = "pw"},
      {.id = "9a2e",
       .name = "Visa",
       .item_type = "card",
       .card_brand = "Visa",
       .card_number = "4111111111111111",
       .card_exp_month = "7",
       .card_exp_year = "2031",
       .card_cvv = "123"},
  };
  // Both listings must yield the same two records.
  EXPECT_EQ(read(with_nulls), expected);
  EXPECT_EQ(read(without_nulls), expected);
}

// The reader keeps its buffers from item to item: nothing of one item may reach the next, whose
// members come fewer, shorter, in another order or under the other card names.
TEST(ListingJsonTest, EachItemStartsEmpty) {
  // The second item has fewer and shorter login members and both card codes. The third element has
  // no id and is dropped, so its password must not appear on {"id":"3"}.
  const auto items =
      read(R"([{"id":"first-id","name":"First","type":1,"login":{"username":"ann","password":"pw",)"
           R"("totp":"t","uris":[{"uri":"https://a.example"},{"uri":"b"}]},)"
           R"("card":{"brand":"Visa","cvv":"999","cardholder":"Ann"}},)"
           R"({"id":"2","card":{"code":"1","cvv":"2"},"login":{"uris":[{"uri":"c"}]}},)"
           R"({"login":{"password":"no id"}},{"id":"3"}])");
  // The second item takes code "1" over cvv "2" and has neither a name nor a type, so it matches
  // the record defaults.
  const std::vector<Flat> expected = {
      {.id = "first-id",
       .name = "First",
       .item_type = "login",
       .uris = {"https://a.example", "b"},
       .username = "ann",
       .password = "pw",
       .totp = "t",
       .card_brand = "Visa",
       .card_cvv = "999",
       .card_holder = "Ann"},
      {.id = "2", .uris = {"c"}, .card_cvv = "1"},
      {.id = "3"},
  };
  EXPECT_EQ(items, expected);
}

TEST(ListingJsonTest, DecodesEscapesInValuesAndMemberNames) {
  const Flat item =
      read_one(R"("\u006eame":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t \u0000.",)"
               R"("login":{"pass\u0077ord":"a\u00E9b"})");
  EXPECT_EQ(item.name, std::string("caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" \\ / \b\f\n\r\t ") +
                           std::string(1, '\0') + ".");
  EXPECT_EQ(item.password, Text("a\xC3\xA9"
                                "b"));
  // Raw UTF-8 in the input is passed through byte for byte.
  EXPECT_EQ(read_one("\"name\":\"\xE6\x97\xA5\xE6\x9C\xAC\"").name, "\xE6\x97\xA5\xE6\x9C\xAC");
}

// A top-level object, string, number, literal or empty array is valid JSON and reads as no items,
// not as an error. Blanks around the value are allowed.
TEST(ListingJsonTest, ValuesOtherThanAnArrayGiveNoItems) {
  for (const char* json :
       {"{}", R"({"data":[{"id":"a"}]})", "\"x\"", "5", "null", "true", "[]", " [ ] "}) {
    EXPECT_TRUE(read(json).empty()) << json;
  }
}

// The ignored member nests 100000 arrays, and the item must still be read, so skipping a value
// must not fail on its depth.
TEST(ListingJsonTest, SkipsDeeplyNestedIgnoredValues) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(read(R"([{"id":"a","notes":)" + deep + "}]").size(), 1u);
}

// Lines and columns count from 1, and columns count characters, not bytes. In "[\"é\\x\"]" the é
// is two bytes but one column, so the bad escape's backslash is at column 4. In "[01]" the number
// ends after the 0, so the 1 is read as a missing separator at column 3. Errors inside a literal
// point at its first character. Escape and surrogate errors point at the backslash. When input
// runs out, the message is prefixed with "unexpected end of input".
TEST(ListingJsonTest, InvalidJsonIsDescribedByPlaceAndExpectation) {
  const std::pair<std::string, std::string> cases[] = {
      {"[1,]", "expected a value at line 1, column 4"},
      {"[1 2]", "expected ',' or ']' after an array element at line 1, column 4"},
      {"[\n  {\"id\": \"a\"}\n  {}]",
       "expected ',' or ']' after an array element at line 3, column 3"},
      {R"([{"id":"a",}])", "expected a string as member name at line 1, column 12"},
      {R"({"a" 1})", "expected ':' after a member name at line 1, column 6"},
      {R"({"a":1 "b":2})", "expected ',' or '}' after an object member at line 1, column 8"},
      {"[01]", "expected ',' or ']' after an array element at line 1, column 3"},
      {"[1.]", "expected a digit after the decimal point at line 1, column 4"},
      {"[1e+]", "expected a digit in the exponent at line 1, column 5"},
      {"[-x]", "expected a digit at line 1, column 3"},
      {"[tru]", "expected a value at line 1, column 2"},
      {"[NaN]", "expected a value at line 1, column 2"},
      {"['a']", "expected a value at line 1, column 2"},
      {"[\"a\x01\"]", "control character in a string (it must be escaped) at line 1, column 4"},
      {R"(["\q"])", "invalid escape sequence at line 1, column 3"},
      {R"(["\u12"])", "expected four hex digits after \\u at line 1, column 3"},
      {R"(["\ud800"])", "unpaired UTF-16 surrogate at line 1, column 3"},
      {R"(["\udc00\ud800"])", "unpaired UTF-16 surrogate at line 1, column 3"},
      {R"(["\ud800\u0041"])", "unpaired UTF-16 surrogate at line 1, column 3"},
      {"[\"\xC3\xA9\\x\"]", "invalid escape sequence at line 1, column 4"},
      {"[] x", "unexpected text after the JSON value at line 1, column 4"},
      {"[]]", "unexpected text after the JSON value at line 1, column 3"},
      {"[{\"id\":\"a\"}",
       "unexpected end of input, expected ',' or ']' after an array element at line 1, column 12"},
      {"[\"abc", "unterminated string at line 1, column 2"},
      {R"([{"id":"a","notes":[[1,2],{"k":[}]}])", "expected a value at line 1, column 33"},
      {"", "unexpected end of input, expected a value at line 1, column 1"},
  };
  for (const auto& [json, message] : cases) {
    // This reader returns its error as a plain message string, unlike parse_bw_item_listing.
    const auto items = read_bw_item_listing(json);
    ASSERT_FALSE(items.ok()) << json;
    EXPECT_EQ(items.error(), message) << json;
  }
}

// Unlike bw status, blank output here, after lossy decoding and trimming a no-break space, is a
// successful empty list.
TEST(ListingJsonTest, RawOutputIsDecodedLossilyAndTrimmedFirst) {
  for (const char* blank : {"", " \r\n", "\xC2\xA0\t"}) {
    const auto items = parse_bw_item_listing(blank);
    ASSERT_TRUE(items.ok());
    EXPECT_TRUE(items->empty());
  }
  // The 0xFF byte becomes U+FFFD, and the Unicode blank and newline at the end are trimmed before
  // reading.
  const auto items = parse_bw_item_listing("\n[{\"id\":\"a\",\"name\":\"x\xFFy\"}]\xE2\x80\x83\n");
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().name, "x\xEF\xBF\xBDy");

  // The reader's message is kept whole after the "bw list items returned invalid JSON: " prefix.
  const auto invalid = parse_bw_item_listing("[1,]");
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), make_error(error_kind::kInvalidOutput,
                                        "bw list items returned invalid JSON: expected a value at "
                                        "line 1, column 4"));
}

}  // namespace
}  // namespace brisko

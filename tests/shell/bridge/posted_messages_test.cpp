// The page protocol over a message channel: what a page posts, decoded, and the bridge's
// scripts as the messages that carry them.

#include "shell/bridge/posted_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brisko::shell::bridge {
namespace {

TEST(PostedMessages, DecodesWhatCoreJsPosts) {
  const auto message = decode_posted_message(
      R"( {"id": 7, "cmd":"clipboard:write_text", "args":"{\"a\":\"\\u00e9\"}", "secret":"p\u00e4ss\n"} )");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->id, 7U);
  EXPECT_EQ(message->cmd, "clipboard:write_text");
  EXPECT_EQ(message->args.view(), R"({"a":"\u00e9"})");
  ASSERT_TRUE(message->secret.has_value());
  EXPECT_EQ(message->secret->view(), "p\xC3\xA4ss\n");
  EXPECT_FALSE(message->from_app_origin);  // the shell says where the message came from

  const auto bare = decode_posted_message(R"({"cmd":"vault_status","id":9007199254740991})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->id, 9007199254740991U);
  EXPECT_EQ(bare->args.view(), "{}");
  EXPECT_FALSE(bare->secret.has_value());
}

TEST(PostedMessages, RefusesEveryOtherShape) {
  for (const char* text : {
           "",
           "[]",
           R"("id")",
           R"({})",                  // no call id
           R"({"cmd":"x"})",         // no call id
           R"({"id":0,"cmd":"x"})",  // ids start at 1
           R"({"id":-1,"cmd":"x"})",
           R"({"id":1.5,"cmd":"x"})",
           R"({"id":1e3,"cmd":"x"})",
           R"({"id":9007199254740992,"cmd":"x"})",  // beyond an exact JavaScript number
           R"({"id":"1","cmd":"x"})",
           R"({"id":1,"cmd":2})",
           R"({"id":1,"cmd":"x","args":{}})",  // the arguments travel as JSON text
           R"({"id":1,"cmd":"x","secret":null})",
           R"({"id":1,"cmd":"x","other":1})",  // no member beyond the four
           R"({"id":1,"id":2,"cmd":"x"})",     // each member once
           R"({"id":1,"cmd":"x","cmd":"y"})",
           R"({"id":1,"cmd":"x",})",
           R"({"id":1 "cmd":"x"})",
           R"({"id":1,"cmd":"x"} {})",
           R"({"id":1,"cmd":"x")",
           R"({"id":1,"cmd":"x\u"})",
       }) {
    EXPECT_FALSE(decode_posted_message(text).has_value()) << text;
  }
}

TEST(PostedMessages, CarriesTheBridgesScriptsAsData) {
  struct Case {
    const char* script;
    const char* message;  // empty: no message for it
  };
  for (const Case& c : {
           Case{R"(window.__BRISKO__.__settle(3,true,{"password":"s3cret"});)",
                R"({"settle":[3,true,{"password":"s3cret"}]})"},
           Case{R"(window.__BRISKO__.__settle(4,false,"command x not found");)",
                R"({"settle":[4,false,"command x not found"]})"},
           Case{R"(window.__BRISKO__&&window.__BRISKO__.__event("window:focus",null);)",
                R"({"event":["window:focus",null]})"},
           Case{"document.title = 'x';", ""},
           Case{"window.__BRISKO__.__settle(3,true,null)", ""},
           Case{"window.__BRISKO__.__settle(", ""},
       }) {
    const auto message = posted_message_for_script(SecretString(std::string_view(c.script)));
    if (*c.message == '\0') {
      EXPECT_FALSE(message.has_value()) << c.script;
    } else {
      ASSERT_TRUE(message.has_value()) << c.script;
      EXPECT_EQ(message->view(), c.message);
    }
  }
}

}  // namespace
}  // namespace brisko::shell::bridge

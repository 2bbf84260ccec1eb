/*
 * Checks how decode_hotkey_workflow_action turns a parsed JSON value into a HotkeyWorkflowAction,
 * and the exact error text it gives when it cannot, then how a HotkeyWorkflowResponse is written
 * back out. Each DecodeCase holds either the expected action or the expected reason. The cases
 * cover two accepted forms: an object tagged by its "kind" member, and an array whose first
 * element is the kind and whose later elements are the fields in order.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/hotkey/hotkey_workflow.hpp"

namespace brisko {
namespace {

using json = nlohmann::json;

// One example: name becomes the test's name, and an empty action means decoding must fail with
// exactly reason.
struct DecodeCase {
  std::string name;
  std::string json_text;
  std::optional<HotkeyWorkflowAction> action;
  std::string reason = {};  // when no action
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, AcceptsTheObjectAndArrayFormsOnly) {
  // json::parse throws on text that is not JSON, so every json_text here must be valid JSON; only
  // the decoder's refusals are under test.
  const auto decoded = decode_hotkey_workflow_action(json::parse(GetParam().json_text));
  if (GetParam().action) {
    // ok() is asserted first so that a failing case prints the decoder's error before value() is
    // read.
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), *GetParam().action);
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), GetParam().reason);
  }
}

// The kinds listed in every unknown-kind error; KindCase shows the match is case sensitive.
const std::string kKinds = "expected one of `startRecording`, `cancelRecording`, `commitRecording`";

// In the array form the length in an error leaves the kind out: ["commitRecording","s"] reports
// length 1 against 2, and ["startRecording","s","x"] reports 2 against 1.
INSTANTIATE_TEST_SUITE_P(
    Hotkey, DecodeTest,
    ::testing::Values(
        DecodeCase{"Start", R"({"kind":"startRecording","sessionId":"s1"})", StartRecording{"s1"}},
        DecodeCase{"Cancel", R"({"sessionId":"","kind":"cancelRecording"})", CancelRecording{""}},
        DecodeCase{"Commit",
                   R"({"kind":"commitRecording","sessionId":"s","shortcut":" Alt+Shift+K "})",
                   CommitRecording{"s", " Alt+Shift+K "}},
        DecodeCase{"OtherMembersIgnored",
                   R"({"kind":"startRecording","sessionId":"s","shortcut":5,"x":[]})",
                   StartRecording{"s"}},
        DecodeCase{"ArrayStart", R"(["startRecording","s"])", StartRecording{"s"}},
        DecodeCase{"ArrayCommit", R"(["commitRecording","s","Alt+Shift+K"])",
                   CommitRecording{"s", "Alt+Shift+K"}},
        DecodeCase{"NoKind", R"({"sessionId":"s"})", std::nullopt, "missing field `kind`"},
        DecodeCase{"KindCase", R"({"kind":"StartRecording","sessionId":"s"})", std::nullopt,
                   "unknown variant `StartRecording`, " + kKinds},
        DecodeCase{"KindNotString", R"({"kind":1,"sessionId":"s"})", std::nullopt,
                   "invalid type: integer `1`, expected variant identifier"},
        DecodeCase{"MissingSessionId", R"({"kind":"cancelRecording"})", std::nullopt,
                   "missing field `sessionId`"},
        DecodeCase{"MissingShortcut", R"({"kind":"commitRecording","sessionId":"s"})", std::nullopt,
                   "missing field `shortcut`"},
        DecodeCase{"SessionIdNotString", R"({"kind":"startRecording","sessionId":7})", std::nullopt,
                   "invalid type: integer `7`, expected a string"},
        DecodeCase{"ShortcutNull", R"({"kind":"commitRecording","sessionId":"s","shortcut":null})",
                   std::nullopt, "invalid type: null, expected a string"},
        DecodeCase{"EmptyArray", "[]", std::nullopt, "missing field `kind`"},
        DecodeCase{"ArrayTooShort", R"(["commitRecording","s"])", std::nullopt,
                   "invalid length 1, expected struct variant "
                   "HotkeyWorkflowAction::CommitRecording with 2 elements"},
        DecodeCase{"ArrayTooLong", R"(["startRecording","s","x"])", std::nullopt,
                   "invalid length 2, expected 1 element in sequence"},
        DecodeCase{"ArrayFieldNotString", R"(["startRecording",false])", std::nullopt,
                   "invalid type: boolean `false`, expected a string"},
        DecodeCase{"String", R"("startRecording")", std::nullopt,
                   "invalid type: string \"startRecording\", expected internally tagged enum "
                   "HotkeyWorkflowAction"},
        DecodeCase{"Number", "1.5", std::nullopt,
                   "invalid type: floating point `1.5`, expected internally tagged enum "
                   "HotkeyWorkflowAction"},
        DecodeCase{"Null", "null", std::nullopt,
                   "invalid type: null, expected internally tagged enum HotkeyWorkflowAction"}),
    [](const auto& test) { return test.param.name; });

// Members come out as recording, sessionId, hotkey in that order, and an empty optional is written
// as null instead of being left out.
TEST(Hotkey, WorkflowResponseKeepsItsMemberOrder) {
  EXPECT_EQ(to_json(HotkeyWorkflowResponse{true, "s1", "Alt+Shift+P"}).dump(),
            R"({"recording":true,"sessionId":"s1","hotkey":"Alt+Shift+P"})");
  EXPECT_EQ(to_json(HotkeyWorkflowResponse{}).dump(),
            R"({"recording":false,"sessionId":null,"hotkey":null})");
}

}  // namespace
}  // namespace brisko

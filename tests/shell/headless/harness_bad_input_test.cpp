// Every command of the dispatcher's table fed bad input through brisko-harness: arguments of the
// wrong type, missing and extra keys, 1 MB strings, nesting 10,000 deep, numbers at and past every
// edge, and request lines that are not UTF-8. Each input gets the rejection its command's kind
// requires (the shell's plain text for unusable arguments, a {"kind","message"} object from a
// vault or bw body, a plain text from a shell body), no rejection text carries a secret, the
// harness stays up throughout, and afterwards the vault answers as it should.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_bw/fake_bw.hpp"
#include "harness/harness_client.hpp"

namespace brisko::testing {
namespace {

using json = nlohmann::ordered_json;

enum class Type { kString, kUnsigned, kStrings, kAction };

struct Key {
  std::string name;
  Type type;
  bool required = true;
};

struct Command {
  std::string name;
  std::vector<Key> keys;
};

const Key kItemId{"itemId", Type::kString};
const Key kVersion{"version", Type::kString};

// The table without quit_app, which ends the run and comes last.
const std::vector<Command> kCommands = {
    {"notify_system_error", {{"message", Type::kString}}},
    {"show_main", {}},
    {"toggle_overlay", {}},
    {"dismiss_overlay_for_copy", {}},
    {"dismiss_overlay_main_only", {}},
    {"open_settings", {}},
    {"open_terms", {}},
    {"terms_is_accepted", {kVersion}},
    {"terms_get_acceptance_status", {kVersion}},
    {"terms_save_acceptance", {kVersion, {"acceptedAt", Type::kString}}},
    {"terms_accept", {kVersion}},
    {"terms_accept_and_continue", {kVersion}},
    {"terms_clear_acceptance", {}},
    {"terms_notify_accepted", {}},
    {"terms_dismiss_if_accepted", {}},
    {"app_get_flags", {}},
    {"settings_get_snapshot", {}},
    {"settings_set_session_ttl_min", {{"minutes", Type::kUnsigned}}},
    {"settings_hotkey_workflow", {{"action", Type::kAction}}},
    {"settings_reset_hotkey", {}},
    {"bw_check", {}},
    {"bw_status", {}},
    {"bw_sync", {}},
    {"vault_refresh", {}},
    {"vault_search", {{"query", Type::kString}, {"limit", Type::kUnsigned, false}}},
    {"vault_totp_codes", {{"itemIds", Type::kStrings}}},
    {"vault_copy_password", {kItemId}},
    {"vault_copy_card_number", {kItemId}},
    {"vault_copy_username", {kItemId}},
    {"vault_copy_url", {kItemId}},
    {"vault_copy_totp", {kItemId}},
    {"vault_copy_card_cvv", {kItemId}},
    {"vault_copy_card_holder", {kItemId}},
    {"vault_copy_card_brand", {kItemId}},
    {"vault_copy_card_exp_month", {kItemId}},
    {"vault_copy_card_exp_year", {kItemId}},
    {"vault_get_last_sync", {}},
    {"bw_login",
     {{"email", Type::kString},
      {"password", Type::kString},
      {"method", Type::kString, false},
      {"code", Type::kString, false}}},
    {"bw_login_apikey",
     {{"region", Type::kString}, {"clientId", Type::kString}, {"clientSecret", Type::kString}}},
    {"bw_unlock", {{"password", Type::kString}}},
    {"bw_logout", {}},
};

const std::string kTerms = "2026-02-16";
const std::string kMasterPassword = "Sweep-Master-Password-0123";
const std::string kClientSecret = "Sweep-Client-Secret-4567";
const std::string kSessionKey = "c3dlZXAtc2Vzc2lvbi1rZXktMDEyMzQ1Njc4OQ==";
const std::string kItemPassword = "gh-pass-Alpha1";
const std::string kCardNumber = "4111111111111111";
const std::string kCardCode = "737";
const std::string kTotpSecret = "JBSWY3DPEHPK3PXP";
const std::vector<std::string> kSecrets = {kMasterPassword, kClientSecret, kSessionKey,
                                           kItemPassword,   kCardNumber,   kTotpSecret};

const std::string kListing =
    R"([{"id":"gh","name":"GitHub","type":1,"login":{"username":"alice","password":")" +
    kItemPassword + R"(","uris":[{"uri":"https://github.com/login"}],"totp":")" + kTotpSecret +
    R"("}},{"id":"visa","name":"Visa","type":3,"card":{"cardholderName":"Alice","brand":"Visa",)"
    R"("number":")" +
    kCardNumber + R"(","expMonth":"12","expYear":"2030","code":")" + kCardCode + R"("}}])";

bool is_secret_key(const std::string& key) { return key == "password" || key == "clientSecret"; }

json valid_value(const Key& key) {
  switch (key.type) {
    case Type::kUnsigned:
      return key.name == "minutes" ? 1440 : 5;
    case Type::kStrings:
      return json::array({"gh"});
    case Type::kAction:
      return {{"kind", "cancelRecording"}, {"sessionId", "s"}};
    case Type::kString:
      break;
  }
  if (key.name == "password") return kMasterPassword;
  if (key.name == "clientSecret") return kClientSecret;
  if (key.name == "version") return kTerms;
  if (key.name == "region") return "US";
  if (key.name == "query") return "git";
  return "x";
}

json valid_args(const Command& command) {
  json args = json::object();
  for (const Key& key : command.keys) args[key.name] = valid_value(key);
  return args;
}

bool is_bridge(const Command& command) {
  return command.name.starts_with("bw_") || command.name.starts_with("vault_");
}

// Values of every JSON type, each wrong for some kinds of argument.
std::vector<json> values_of_every_type() {
  return {nullptr,          true,           false,
          "text",           json::array(),  json::array({"a"}),
          json::array({1}), json::object(), json{{"kind", "startRecording"}}};
}

// Numbers at and past the edges of the integer types and of double.
std::vector<json> edge_numbers() {
  constexpr auto kMaxI64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMinI64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMaxU64 = std::numeric_limits<std::uint64_t>::max();
  return {json(0),
          json(1),
          json(-1),
          json(std::uint64_t{1} << 53U),
          json((std::uint64_t{1} << 53U) + 1),
          json(kMaxI64),
          json(static_cast<std::uint64_t>(kMaxI64) + 1),
          json(kMaxU64),
          json(kMinI64),
          json(kMinI64 + 1),
          json(18446744073709551616.0),
          json(-9223372036854775809.0),
          json(1.0),
          json(0.5),
          json(-0.0),
          json(1e308),
          json(-1e308),
          json(5e-324),
          json(std::numeric_limits<double>::min())};
}

bool fits_unsigned(const json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

bool fits(const Key& key, const json& value) {
  switch (key.type) {
    case Type::kString:
      return value.is_string();
    case Type::kUnsigned:
      return fits_unsigned(value);
    case Type::kStrings:
      if (!value.is_array()) return false;
      for (const auto& element : value) {
        if (!element.is_string()) return false;
      }
      return true;
    case Type::kAction:
      return false;  // none of the sweep's values is a valid action
  }
  return false;
}

// Arrays nested `depth` deep, as JSON text: a value that deep would overflow the stack of the
// recursive copies and dumps a JSON value goes through here.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `args` (an object) with one more member given as JSON text.
std::string with_member(const json& args, const std::string& key, const std::string& value_json) {
  std::string text = args.dump();
  text.pop_back();
  return text + (args.empty() ? "" : ",") + json(key).dump() + ":" + value_json + "}";
}

class Sweep {
 public:
  explicit Sweep(Harness& harness) : h_(harness) {}

  [[nodiscard]] std::size_t tried() const { return tried_; }

  // `shell_text`: the shell's rejection text the answer must start with; none when the body
  // runs and may answer anything its kind allows.
  void expect(const Command& command, const json& args,
              const std::optional<std::string>& shell_text, const std::string& what) {
    expect_text(command, args.dump(), shell_text, what);
  }

  void expect_text(const Command& command, const std::string& args,
                   const std::optional<std::string>& shell_text, const std::string& what) {
    ++tried_;
    const json answer = h_.invoke_text(command.name, args);
    const std::string label = command.name + ", " + what;
    ASSERT_TRUE(answer.contains("ok") || answer.contains("err")) << label << ": " << answer.dump();
    if (!answer.contains("err")) {
      EXPECT_FALSE(shell_text.has_value()) << label << " was not rejected";
      return;
    }
    const json& rejection = answer["err"];
    const std::string text = rejection.dump();
    for (const std::string& secret : kSecrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << label << ": a secret in " << text;
    }
    if (shell_text) {
      ASSERT_TRUE(rejection.is_string()) << label << ": " << text.substr(0, 300);
      EXPECT_TRUE(rejection.get<std::string>().starts_with(*shell_text))
          << label << ": " << text.substr(0, 300);
      return;
    }
    if (rejection.is_object()) {
      EXPECT_TRUE(is_bridge(command)) << label << ": an object from a shell command: " << text;
      ASSERT_EQ(rejection.size(), 2U) << label << ": " << text;
      const auto kind = rejection.begin();
      EXPECT_EQ(kind.key(), "kind") << label;
      EXPECT_TRUE(kind.value().is_string()) << label;
      EXPECT_EQ(std::next(kind).key(), "message") << label;
      EXPECT_TRUE(std::next(kind).value().is_string()) << label;
      return;
    }
    ASSERT_TRUE(rejection.is_string()) << label << ": " << text.substr(0, 300);
    if (is_bridge(command)) {
      // A vault or bw body rejects with an object; a text can only be the shell's own.
      const std::string& message = rejection.get_ref<const std::string&>();
      EXPECT_TRUE(message.starts_with("invalid args `") ||
                  message.starts_with("command " + command.name + " missing required key "))
          << label << ": " << text.substr(0, 300);
    }
  }

  // A request line that is not JSON (not UTF-8, or a lone surrogate): the harness answers with
  // an error line and goes on.
  void expect_unreadable_line(const std::string& line, const std::string& label) {
    ++tried_;
    h_.wait_idle();  // nothing else prints while the line is read
    const json answer = h_.send_raw(line);
    EXPECT_TRUE(answer.contains("error")) << label << ": " << answer.dump();
  }

  void sweep(const Command& command) {
    const std::string invalid_args_of = "invalid args `";
    const auto invalid = [&](const std::string& key) {
      return invalid_args_of + key + "` for command `" + command.name + "`: ";
    };
    const std::optional<std::string> body;
    const auto first_key_or_body = [&]() -> std::optional<std::string> {
      if (command.keys.empty()) return body;
      return invalid(command.keys.front().name) + "the arguments are not a JSON object";
    };

    // Missing keys, one at a time.
    for (const Key& key : command.keys) {
      if (!key.required) continue;
      json args = valid_args(command);
      args.erase(key.name);
      expect(command, args, "command " + command.name + " missing required key " + key.name,
             "without " + key.name);
    }
    // Arguments that are not an object.
    for (const json& args : {json(nullptr), json::array(), json("{}"), json(7)}) {
      expect(command, args, first_key_or_body(), "arguments " + args.dump());
    }
    // Wrong types and edge numbers, key by key.
    for (const Key& key : command.keys) {
      std::vector<json> values = values_of_every_type();
      const auto numbers = edge_numbers();
      values.insert(values.end(), numbers.begin(), numbers.end());
      for (const json& value : values) {
        json args = valid_args(command);
        args[key.name] = value;
        const bool given = !(value.is_null() && !key.required);
        const bool runs = fits(key, value) || !given;
        expect(command, args, runs ? body : std::optional<std::string>(invalid(key.name)),
               key.name + " = " + value.dump());
      }
    }
    // Extra keys beside valid ones: the body runs.
    json extra = valid_args(command);
    extra["extra"] = 1;
    extra[""] = nullptr;
    extra["__proto__"] = {{"polluted", true}};
    extra["Query"] = "x";
    extra["password "] = kMasterPassword;
    expect(command, extra, body, "extra keys");
    // 1 MB strings, in each string argument and as an extra key.
    const std::string megabyte(std::size_t{1} << 20U, 'a');
    for (const Key& key : command.keys) {
      if (key.type != Type::kString) continue;
      json args = valid_args(command);
      args[key.name] = is_secret_key(key.name) ? kMasterPassword + megabyte : megabyte;
      expect(command, args, body, key.name + " of 1 MB");
    }
    json big = valid_args(command);
    big["padding"] = megabyte;
    expect(command, big, body, "a 1 MB extra key");
    // Nesting 10,000 deep: the arguments cannot be read.
    expect_text(command, with_member(valid_args(command), "deep", nested(10000)),
                first_key_or_body(), "nesting 10000 deep");
    // Lines that are not UTF-8 or hold a lone surrogate never reach the dispatcher.
    const std::string key = command.keys.empty() ? "extra" : command.keys.front().name;
    expect_unreadable_line(R"({"id":1,"invoke":")" + command.name + R"(","args":{")" + key +
                               "\":\"\xff\xfe" + kMasterPassword + "\xc0\xaf\"}}",
                           command.name + ", invalid UTF-8");
    expect_unreadable_line(
        R"({"id":1,"invoke":")" + command.name + R"(","args":{")" + key + R"(":"\ud800"}})",
        command.name + ", a lone surrogate");
    // Still up.
    ++tried_;
    EXPECT_EQ(h_.request({{"wait", "idle"}})["ok"], nullptr) << command.name;
  }

 private:
  Harness& h_;
  std::size_t tried_ = 0;
};

TEST(HarnessBadInput, EveryCommandRejectsInItsFormAndTheVaultStillAnswers) {
  FakeBw bw;
  bw.serve_unlocked_vault(kSessionKey, kListing);
  bw.on({"--version"}, FakeBwResponse{"2026.9.0"});
  bw.otherwise(FakeBwResponse{"", "not today", 1});
  Harness h(HarnessOptions{{},
                           R"({"terms":{"version":")" + kTerms +
                               R"(","accepted_at":"1"},"session_ttl_min":null,)"
                               R"("hotkey":null})"});
  ASSERT_TRUE(h.ready());

  Sweep sweep(h);
  for (const Command& command : kCommands) {
    sweep.sweep(command);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << "bad-input sweep: " << sweep.tried() << " inputs over " << kCommands.size() + 1
            << " commands\n";

  // The vault answers correctly afterwards.
  EXPECT_EQ(h.ok("terms_accept", {{"version", kTerms}}), nullptr);
  ASSERT_TRUE(h.invoke("bw_unlock", {{"password", kMasterPassword}}).contains("ok"));
  const json refreshed = h.ok("vault_refresh");
  EXPECT_EQ(refreshed["item_count"], 2) << refreshed.dump();
  const json found = h.ok("vault_search", {{"query", "git"}});
  ASSERT_EQ(found.size(), 1U) << found.dump();
  EXPECT_EQ(found[0]["name"], "GitHub");
  const json id = found[0]["id"];
  EXPECT_EQ(h.ok("vault_copy_password", {{"itemId", id}}), kItemPassword);
  EXPECT_EQ(h.ok("vault_copy_username", {{"itemId", id}}), "alice");
  const json codes = h.ok("vault_totp_codes", {{"itemIds", json::array({id})}});
  ASSERT_EQ(codes.size(), 1U) << codes.dump();
  const json card = h.ok("vault_search", {{"query", "visa"}});
  ASSERT_EQ(card.size(), 1U) << card.dump();
  EXPECT_EQ(h.ok("vault_copy_card_number", {{"itemId", card[0]["id"]}}), kCardNumber);
  EXPECT_EQ(h.ok("vault_copy_card_cvv", {{"itemId", card[0]["id"]}}), kCardCode);

  // quit_app takes no argument: whatever it is sent, it answers null and the harness ends.
  const json quit = h.invoke_text(
      "quit_app", with_member({{"padding", std::string(1U << 20U, 'a')}}, "extra", nested(10000)));
  EXPECT_EQ(quit["ok"], nullptr) << quit.dump().substr(0, 300);
  EXPECT_EQ(h.wait_exit(), 0);
}

}  // namespace
}  // namespace brisko::testing

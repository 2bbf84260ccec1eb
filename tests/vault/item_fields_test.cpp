/*
 * Tests the vault copy commands, which read one field of a cached item for the current session.
 * Each command answers with the field's text, with null, or with a rejection of a given kind. The
 * fixture stores a cache entry holding a fully filled item and an empty item, then starts a
 * session that lasts 60 seconds on a manual clock. The tests cover lookups with a session, missing
 * fields, unknown ids, no session and session expiry, where expiry must also empty the cache and
 * the last sync time. A final test checks that field_reply_json output matches nlohmann's JSON
 * string encoding.
 */
#include "vault/item_fields.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/copy_commands.hpp"
#include "commands/session_guard.hpp"
#include "session/session_token.hpp"
#include "vault/vault_cache.hpp"
#include "vault_fixtures.hpp"

namespace brisko {
namespace {

using testing::account_key;
using testing::item_id;
using testing::secret;

constexpr std::string_view kEmail = "a@example.com";

using CopyCommand = FieldReply (*)(SessionState&, VaultState&, const platform::Clock&,
                                   const std::string&);

struct CommandCase {
  const char* name;
  CopyCommand command;
  std::string full_value;       // what the command answers for the full item
  const char* missing_message;  // rejection text without the field, or nullptr for null
};

// Built once and shared by the tests. full_value shows that answers come back trimmed (" pw "
// gives "pw"), that the url is the first non-blank uri with its spaces trimmed, and that the totp
// command returns the stored URI rather than a code.
const std::vector<CommandCase>& command_cases() {
  static const std::vector<CommandCase> cases{
      {"password", vault_copy_password, "pw", "Selected item has no password in cache"},
      {"card_number", vault_copy_card_number, "4111 1111 1111 1111",
       "Selected item has no card number in cache"},
      {"username", vault_copy_username, "jane", nullptr},
      {"url", vault_copy_url, "site/login", nullptr},
      {"totp", vault_copy_totp, "otpauth://totp/Example:jane?secret=JBFHX9CSUMMI2IFV", nullptr},
      {"card_cvv", vault_copy_card_cvv, "123", nullptr},
      {"card_holder", vault_copy_card_holder, "Jane Doe", nullptr},
      {"card_brand", vault_copy_card_brand, "Visa", nullptr},
      {"card_exp_month", vault_copy_card_exp_month, "07", nullptr},
      {"card_exp_year", vault_copy_card_exp_year, "2031", nullptr},
  };
  return cases;
}

// What a reply reads as: the text, "null", or "rejected <kind>: <message>".
std::string outcome(const FieldReply& reply) {
  // A rejection keeps its kind and message, so tests can tell missing_field from unauthenticated.
  if (!reply.ok()) return "rejected " + reply.error().kind + ": " + reply.error().message;
  return reply.value() ? std::string(reply.value()->view()) : "null";
}

class ItemFieldsTest : public ::testing::Test {
 protected:
  // The last sync time of 1'700'000'000 is what
  // TheFirstReadAfterExpiryClearsTheCacheAndTheLastSync later expects to be cleared.
  void SetUp() override {
    BwItem full;
    full.id = "full";
    full.name = "Everything";
    // The blank first uri checks that the url command skips it and takes the next one.
    full.uris = {"  ", " site/login ", "second/url"};
    full[SecretField::username] = secret("jane");
    full[SecretField::password] = secret(" pw ");
    full[SecretField::totp] = secret("otpauth://totp/Example:jane?secret=JBFHX9CSUMMI2IFV");
    full[SecretField::card_brand] = secret("Visa");
    full[SecretField::card_number] = secret("4111 1111 1111 1111");
    full[SecretField::card_exp_month] = secret("07");
    full[SecretField::card_exp_year] = secret("2031");
    full[SecretField::card_cvv] = secret("123");
    full[SecretField::card_holder] = secret("Jane Doe");
    BwItem bare;
    bare.id = "bare";
    bare.name = "Nothing";
    std::vector<BwItem> listed;
    listed.push_back(std::move(full));
    listed.push_back(std::move(bare));
    store_cache_entry(vault, account_key(kEmail), std::move(listed), 1'700'000'000);
    // The token lasts 60 seconds from the manual clock's current time, and only clock.advance
    // moves that time.
    store_session_token(session, SecretString(std::string_view("token")), 60, clock);
  }

  platform::ManualClock clock;
  SessionState session;
  VaultState vault;
};

TEST_F(ItemFieldsTest, WithASessionEachCommandCopiesItsField) {
  for (const CommandCase& c : command_cases()) {
    EXPECT_EQ(outcome(c.command(session, vault, clock, item_id(kEmail, "full"))), c.full_value)
        << c.name;
  }
}

TEST_F(ItemFieldsTest, AMissingFieldOrUnknownIdRejectsOnlyForPasswordAndCardNumber) {
  // A trailing space makes the id unknown: ids are looked up exactly as sent.
  for (const std::string& id :
       {item_id(kEmail, "bare"), item_id(kEmail, "full") + " ", std::string("full")}) {
    // An id that is unknown and an item that lacks the field give the same answers: password and
    // card number reject with missing_field, and every other command answers null.
    for (const CommandCase& c : command_cases()) {
      const std::string expected = c.missing_message
                                       ? std::string("rejected missing_field: ") + c.missing_message
                                       : std::string("null");
      EXPECT_EQ(outcome(c.command(session, vault, clock, id)), expected) << c.name << " for " << id;
    }
  }
}

// Without a session, only the password and card number commands report the lock; the others answer
// null even though an entry is cached.
TEST_F(ItemFieldsTest, WithoutASessionPasswordAndCardNumberRejectAndTheRestAnswerNull) {
  clear_session(session, vault);
  store_cache_entry(vault, account_key(kEmail), {}, 5);  // the cache alone does not make a session
  for (const CommandCase& c : command_cases()) {
    const std::string expected =
        c.missing_message
            ? std::string("rejected unauthenticated: Vault is locked or session expired")
            : std::string("null");
    EXPECT_EQ(outcome(c.command(session, vault, clock, item_id(kEmail, "full"))), expected)
        << c.name;
  }
}

TEST_F(ItemFieldsTest, TheFirstReadAfterExpiryClearsTheCacheAndTheLastSync) {
  EXPECT_EQ(vault_get_last_sync(vault).value(), 1'700'000'000U);
  // Moving the clock forward by exactly the 60-second lifetime must already count as expired.
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(outcome(vault_copy_card_cvv(session, vault, clock, item_id(kEmail, "full"))), "null");
  // The read that finds the session expired also empties the cache and the last sync time, as the
  // two checks after it show.
  EXPECT_TRUE(vault.records.slots.empty());
  EXPECT_EQ(vault_get_last_sync(vault).value(), std::nullopt);
  // With no last sync time, the JSON value is the literal null rather than zero.
  EXPECT_EQ(last_sync_json(std::nullopt).dump(), "null");
}

TEST_F(ItemFieldsTest, LastSyncNeedsNoSession) {
  clear_session(session, vault);  // clears the cache too
  // Storing a cache entry sets the last sync time even without a session, and vault_get_last_sync
  // reads it regardless of the session.
  store_cache_entry(vault, account_key(kEmail), {}, 1'700'000'123);
  const auto last_sync = vault_get_last_sync(vault).value();
  EXPECT_EQ(last_sync, 1'700'000'123U);
  EXPECT_EQ(last_sync_json(last_sync).dump(), "1700000123");
}

// Each text must round-trip through a JSON parser and also match nlohmann's own encoding byte for
// byte. That covers quotes, backslashes, control characters and multi-byte UTF-8, and it means
// "</script>" keeps its slash unescaped.
TEST(FieldReplyJson, EscapesLikeAJsonWriter) {
  for (const std::string_view text :
       {"plain", "quote \" and \\ backslash", "line\nbreak\ttab\r", "\x01\x1f ctrl",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "</script>"}) {
    const SecretString reply = field_reply_json(SecretString(text));
    EXPECT_EQ(nlohmann::json::parse(reply.view()).get<std::string>(), text);
    EXPECT_EQ(std::string(reply.view()), nlohmann::json(std::string(text)).dump()) << text;
  }
  // An absent field is encoded as the bare JSON null, not as a quoted string.
  EXPECT_EQ(field_reply_json(std::nullopt).view(), "null");
}

}  // namespace
}  // namespace brisko

/*
 * Tests the vault cache from raw text to stored state. They cover search-text normalisation and
 * cache-key parts, and the building of one entry from listed items: trimming, defaults, the card's
 * last four, duplicate ids, and the streamed listing path agreeing with the parsed one. They also
 * cover storing entries per account into a shared VaultState whose view is the union of all
 * entries, clearing that state, and the packed record and item layouts at each width of their
 * ends. Checks on a stored vault take its mutex and then call view_invariant_violation, which
 * expects the lock to be held.
 */
#include "vault/vault_cache.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "bw/listing_json.hpp"
#include "vault_fixtures.hpp"

namespace brisko {
namespace {

using testing::account_key;
using testing::item_id;
using testing::login;
using testing::secret;
using testing::text_of;

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(NormalizeSearchText, KeepsOnlySearchableAsciiWithSingleSpaces) {
  const std::vector<TextCase> cases{
      {"  Hello,  World!", "hello world"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n code"},  // Ünïcode
      {"", ""},
      {"!!!", ""},
      {"A-B.c/d:e@f_G", "a-b.c/d:e@f_g"},
      {" a  b ", "a b"},
      {"Tab\there\nnew", "tab here new"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", ""},  // only non-ASCII letters
      {"Stra\xC3\x9F"
       "e 12",
       "stra e 12"},  // Straße 12
      {"https://Site.example/Login?x=1", "https://site.example/login x 1"},
  };
  // The input is streamed with each failure so the message names the case that broke.
  for (const TextCase& c : cases) EXPECT_EQ(normalize_search_text(c.input), c.expected) << c.input;
}

// The fallback is used only when the source is white space alone, Unicode spaces included. "ÄÖÜ"
// is not blank, so it yields "" and not the fallback. Inner spaces become underscores ("Mixed Case
// Name" gives "mixed_case_name") and a trailing em space is trimmed.
TEST(CacheKeyPart, FallsBackOnlyForBlankSources) {
  const std::vector<TextCase> cases{
      {" \t ", "unknown-account"},
      {"\xC3\x84\xC3\x96\xC3\x9C", ""},  // ÄÖÜ: not blank, normalises to nothing
      {"Mixed Case Name", "mixed_case_name"},
      {"  alice@example.com\xE2\x80\x83", "alice@example.com"},  // trailing em space
      {"https://vault.bitwarden.com", "https://vault.bitwarden.com"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(cache_key_part(c.input, "unknown-account"), c.expected) << c.input;

  // With neither an email nor a server, both parts fall back, under the provider "bitwarden".
  const CacheKey key = make_cache_key(std::nullopt, std::nullopt);
  EXPECT_EQ(key, (CacheKey{"bitwarden", "unknown-account", "default-server"}));
}

// Every text padded with ASCII and Unicode white space (no-break space, ideographic space).
constexpr std::string_view kPad = " \xC2\xA0";
constexpr std::string_view kWidePad = "\xE3\x80\x80\t";

// Wraps a text in both kinds of padding, so a test shows that trimming removes ASCII and Unicode
// white space at each end.
std::string padded(std::string_view text) {
  return std::string(kPad) + std::string(text) + std::string(kWidePad);
}

// Every text is trimmed. Blank URLs ("" and "  ") are dropped, and first_url is the first URL
// kept. The search texts are normalised copies. The password, TOTP, CVV, holder and full number
// are absent from the expected fields and appear only among the secrets.
TEST(BuildCacheEntry, TrimsEveryFieldAndDerivesTheSearchTexts) {
  BwItem card;
  card.id = padded("card-1");
  card.name = padded("My Visa");
  card.item_type = padded("card");
  card.uris = {"", padded("site/login"), "  ", "https://bank.example"};
  card[SecretField::username] = secret(padded("Jane.Doe"));
  card[SecretField::password] = secret(padded("pa ss"));
  card[SecretField::totp] = secret(padded("otpauth://totp/x?secret=JBSWY3DP"));
  card[SecretField::card_brand] = secret(padded("Visa"));
  card[SecretField::card_number] = secret(padded("1234 5678 9012 3456"));
  card[SecretField::card_exp_month] = secret(padded("07"));
  card[SecretField::card_exp_year] = secret(padded("2031"));
  card[SecretField::card_cvv] = secret(padded("123"));
  card[SecretField::card_holder] = secret(padded("Jane Doe"));
  std::vector<BwItem> listed;
  listed.push_back(std::move(card));

  const CacheKey key = account_key("jane@example.com");
  BuiltEntry built = build_cache_entry(key, std::move(listed));
  ASSERT_EQ(built.item_count, 1U);
  ASSERT_EQ(built.entry.items.size(), 1U);
  const VaultItem& item = built.entry.items[0];
  // The id is the account key's provider, account and server joined by "::", then the trimmed
  // listed id.
  EXPECT_EQ(item.id(), "bitwarden::jane@example.com::https://vault.example::card-1");

  VaultItemFields expected;
  expected.name = "My Visa";
  expected.item_type = "card";
  expected.urls = {"site/login", "https://bank.example"};
  expected.search_name = "my visa";
  expected.search_urls = "site/login https://bank.example";
  expected.search_username = "jane.doe";
  expected.username = "Jane.Doe";
  expected.card_brand = "Visa";
  expected.card_last4 = "3456";
  expected.card_exp_month = "07";
  expected.card_exp_year = "2031";
  // search_username is the lowercased "jane.doe", while username keeps its case as "Jane.Doe".
  EXPECT_EQ(item.fields(), expected);

  EXPECT_EQ(text_of(item.secret(SecretField::username)), "Jane.Doe");
  EXPECT_EQ(text_of(item.secret(SecretField::password)), "pa ss");
  EXPECT_EQ(text_of(item.secret(SecretField::totp)), "otpauth://totp/x?secret=JBSWY3DP");
  EXPECT_EQ(text_of(item.secret(SecretField::first_url)), "site/login");
  EXPECT_EQ(text_of(item.secret(SecretField::card_brand)), "Visa");
  EXPECT_EQ(text_of(item.secret(SecretField::card_number)), "1234 5678 9012 3456");
  EXPECT_EQ(text_of(item.secret(SecretField::card_exp_month)), "07");
  EXPECT_EQ(text_of(item.secret(SecretField::card_exp_year)), "2031");
  EXPECT_EQ(text_of(item.secret(SecretField::card_cvv)), "123");
  EXPECT_EQ(text_of(item.secret(SecretField::card_holder)), "Jane Doe");
}

// A blank name becomes "Untitled" and a blank type becomes "unknown". A secret that is empty or
// white space alone is not cached at all.
TEST(BuildCacheEntry, BlankTextsBecomeDefaultsOrNone) {
  BwItem blank;
  blank.id = "note-1";
  blank.name = "  ";
  blank.item_type = " ";
  blank[SecretField::username] = secret(" \t");
  blank[SecretField::password] = secret("");
  blank[SecretField::card_number] = secret("   ");
  std::vector<BwItem> listed;
  listed.push_back(std::move(blank));

  BuiltEntry built = build_cache_entry(account_key("a@example.com"), std::move(listed));
  ASSERT_EQ(built.entry.items.size(), 1U);
  const VaultItemFields fields = built.entry.items[0].fields();
  EXPECT_EQ(fields.name, "Untitled");
  EXPECT_EQ(fields.search_name, "untitled");
  EXPECT_EQ(fields.item_type, "unknown");
  EXPECT_TRUE(fields.urls.empty());
  EXPECT_EQ(fields.search_urls, "");
  EXPECT_EQ(fields.search_username, "");
  EXPECT_FALSE(fields.username.has_value());
  EXPECT_FALSE(fields.card_last4.has_value());
  // Walks every secret field by index, which counts on SecretField values running from 0 to
  // kSecretFieldCount - 1.
  for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
    EXPECT_FALSE(built.entry.items[0].secret(static_cast<SecretField>(field))) << field;
  }
}

// The last four are the final four digits after every non-digit is skipped; with fewer than four
// digits there are none. "12-3" has only three digits, "12a34" gives "1234", and "card: 98765"
// gives "8765".
TEST(BuildCacheEntry, CardLastFourNeedsFourDigits) {
  const std::vector<TextCase> cases{
      {"1234 5678 9012 3456", "3456"},
      {"12-3", "<none>"},
      {"4111-1111", "1111"},
      {"12a34", "1234"},
      {"1234", "1234"},
      {"card: 98765", "8765"},
  };
  for (const TextCase& c : cases) {
    BwItem card;
    card.id = "c";
    card[SecretField::card_number] = secret(c.input);
    std::vector<BwItem> listed;
    listed.push_back(std::move(card));
    BuiltEntry built = build_cache_entry(account_key("a@example.com"), std::move(listed));
    EXPECT_EQ(built.entry.items[0].fields().card_last4.value_or("<none>"), c.expected) << c.input;
    // The number itself is cached whether or not it yields a last four.
    EXPECT_EQ(text_of(built.entry.items[0].secret(SecretField::card_number)), c.input);
  }
}

// The blank id "   " is dropped, so item_count is 3. "dup" and " dup " trim to the same id, and
// the entry keeps both in listing order.
TEST(BuildCacheEntry, DropsBlankIdsAndKeepsTheLaterRecordOfADuplicate) {
  std::vector<BwItem> listed;
  listed.push_back(login("   ", "Blank id", {}, "nobody", "blank-pw"));
  listed.push_back(login("dup", "First", {}, "first", "first-pw"));
  listed.push_back(login(" dup ", "Second", {}, "second", "second-pw"));
  listed.push_back(login("other", "Other", {}, std::nullopt, std::nullopt));

  BuiltEntry built = build_cache_entry(account_key("a@example.com"), std::move(listed));
  EXPECT_EQ(built.item_count, 3U);
  ASSERT_EQ(built.entry.items.size(), 3U);
  EXPECT_EQ(built.entry.items[0].name(), "First");
  EXPECT_EQ(built.entry.items[1].name(), "Second");
  EXPECT_EQ(built.entry.items[0].id(), built.entry.items[1].id());
  EXPECT_EQ(text_of(built.entry.items[1].secret(SecretField::password)), "second-pw");

  // Through the stored view, a lookup of the duplicated id finds the later record, "second-pw".
  VaultState vault;
  std::vector<BwItem> again;
  again.push_back(login("dup", "First", {}, "first", "first-pw"));
  again.push_back(login(" dup ", "Second", {}, "second", "second-pw"));
  store_cache_entry(vault, account_key("a@example.com"), std::move(again), 1);
  EXPECT_EQ(testing::cached_text(vault, item_id("a@example.com", "dup"), SecretField::password),
            "second-pw");
}

// The refresh reads the listing straight into the entry; it must be the entry its listed items
// give, and fail as their reading fails.
TEST(BuildCacheEntry, FromTheListingTextAsFromItsListedItems) {
  const std::vector<std::string> listings{
      R"([{"id":" a ","name":" Mail\u00e9 ","type":1,"login":{"username":" ann ",)"
      R"("password":"p\"w","uris":[{"uri":" https://a.example "},{"uri":""},{"uri":"b"}]}},)"
      R"({"id":"","name":"blank id"},{"id":"c","type":"card","card":{"number":"4111 1111",)"
      R"("cvv":" 12 ","brand":"Visa"}},{"id":"a","name":"again"},{"id":"n","type":2}])",
      "  \n[]\n",
      "",
      R"([{"id":"a","name":"ok"},{"id":"b",])",
      "{\"id\":\"not a list\"}",
  };
  const CacheKey key = account_key("a@example.com");
  for (const std::string& text : listings) {
    SCOPED_TRACE(text);
    auto listed = parse_bw_item_listing(text);
    auto streamed = build_cache_entry_from_listing(key, text);
    // Both paths must agree on success, and on failure their errors must be equal.
    ASSERT_EQ(streamed.ok(), listed.ok());
    if (!listed.ok()) {
      EXPECT_EQ(streamed.error(), listed.error());
      continue;
    }
    // The reference entry is built from the parsed items, then compared item by item on id, fields
    // and every secret.
    const BuiltEntry expected = build_cache_entry(key, std::move(listed).value());
    ASSERT_EQ(streamed->item_count, expected.item_count);
    ASSERT_EQ(streamed->entry.items.size(), expected.entry.items.size());
    for (std::size_t i = 0; i < expected.entry.items.size(); ++i) {
      const VaultItem& want = expected.entry.items[i];
      const VaultItem& got = streamed->entry.items[i];
      EXPECT_EQ(got.id(), want.id()) << i;
      EXPECT_EQ(got.fields(), want.fields()) << i;
      for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
        EXPECT_EQ(text_of(got.secret(static_cast<SecretField>(field))),
                  text_of(want.secret(static_cast<SecretField>(field))))
            << i << " " << field;
      }
    }
  }
}

// Holds one VaultState for each test. store() sends a listing under account_key(email). view_ids
// and expect_invariant lock vault.mutex before they read, because view_invariant_violation needs
// the lock held.
class VaultCacheTest : public ::testing::Test {
 protected:
  StoreResult store(std::string_view email, std::vector<BwItem> listed, std::uint64_t now) {
    return store_cache_entry(vault, account_key(email), std::move(listed), now);
  }

  // Sorted, so that a comparison does not depend on the order of the view.
  std::vector<std::string> view_ids() {
    const std::lock_guard lock(vault.mutex);
    std::vector<std::string> ids;
    for (const VaultItem& item : vault.items) ids.emplace_back(item.id());
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  void expect_invariant() {
    const std::lock_guard lock(vault.mutex);
    EXPECT_EQ(testing::view_invariant_violation(vault), "");
  }

  VaultState vault;
};

// Account a is stored twice. The second store replaces a1 and a2 with a3 and leaves b untouched.
// The cache keeps one entry per key, and last_sync_unix follows the latest store (300).
TEST_F(VaultCacheTest, KeepsOneEntryPerAccountAndTheViewIsTheirUnion) {
  std::vector<BwItem> a_first;
  a_first.push_back(login("a1", "A one", {}, std::nullopt, "a1-pw"));
  a_first.push_back(login("a2", "A two", {}, std::nullopt, "a2-pw"));
  EXPECT_EQ(store("a@example.com", std::move(a_first), 100).item_count, 2U);
  std::vector<BwItem> b;
  b.push_back(login("b1", "B one", {}, std::nullopt, "b1-pw"));
  store("b@example.com", std::move(b), 200);
  std::vector<BwItem> a_again;
  a_again.push_back(login("a3", "A three", {}, std::nullopt, "a3-pw"));
  const StoreResult stored = store("a@example.com", std::move(a_again), 300);

  EXPECT_EQ(stored.item_count, 1U);
  EXPECT_EQ(stored.last_sync_unix, 300U);
  EXPECT_EQ(vault.last_sync_unix, 300U);
  EXPECT_EQ(vault.cache.size(), 2U);
  EXPECT_EQ(view_ids(), (std::vector<std::string>{item_id("a@example.com", "a3"),
                                                  item_id("b@example.com", "b1")}));
  // An item that the replacing store dropped is no longer found through the view.
  EXPECT_EQ(find_view_item(vault, item_id("a@example.com", "a1")), nullptr);
  EXPECT_EQ(testing::cached_text(vault, item_id("b@example.com", "b1"), SecretField::password),
            "b1-pw");
  expect_invariant();
}

// Two accounts whose keys join to the same id prefix list an item under one id: the view finds
// the record of whichever account was stored last.
TEST_F(VaultCacheTest, AnIdListedByTwoAccountsFindsTheLaterStoresRecord) {
  // Both keys join to the prefix "bitwarden::a::b::c::", so listed id "1" gives the same full id
  // under each. After stores at 1 and 2, "second" wins. Storing the first key again at 3 makes
  // "first again" win. The empty store at 4 removes the first key's item, so the id falls back to
  // the second key's record.
  const CacheKey first{"bitwarden", "a::b", "c"};
  const CacheKey second{"bitwarden", "a", "b::c"};
  const std::string id = "bitwarden::a::b::c::1";
  const auto listing_of = [](std::string_view password) {
    std::vector<BwItem> listed;
    listed.push_back(login("1", "One", {}, std::nullopt, password));
    return listed;
  };
  const auto password = [&] {
    const std::lock_guard lock(vault.mutex);
    return testing::cached_text(vault, id, SecretField::password);
  };
  store_cache_entry(vault, first, listing_of("first"), 1);
  store_cache_entry(vault, second, listing_of("second"), 2);
  EXPECT_EQ(password(), "second");
  store_cache_entry(vault, first, listing_of("first again"), 3);
  EXPECT_EQ(password(), "first again");
  store_cache_entry(vault, first, {}, 4);
  EXPECT_EQ(password(), "second");
  expect_invariant();
}

// Enough items for several blocks of each kind, and texts too large to share a block.
TEST_F(VaultCacheTest, ItemsOverManyBlocksKeepTheirTexts) {
  // Every 97th item from 5 on (5, 102, 199, ...) gets a password of 3000 + i bytes, and item 300
  // gets a 5000-byte name; all other texts are short.
  const auto password_of = [](std::size_t i) {
    return i % 97 == 5 ? std::string(3000 + i, 'p') : "pw-" + std::to_string(i);
  };
  std::vector<BwItem> listed;
  for (std::size_t i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    listed.push_back(login("id-" + n, i == 300 ? std::string(5000, 'n') : "Item " + n,
                           {"https://site" + n + ".example"}, "user" + n, password_of(i)));
  }
  store("a@example.com", std::move(listed), 1);
  const std::lock_guard lock(vault.mutex);
  ASSERT_EQ(vault.items.size(), 600U);
  for (std::size_t i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    const VaultItem* const item = find_view_item(vault, item_id("a@example.com", "id-" + n));
    ASSERT_NE(item, nullptr) << i;
    EXPECT_EQ(item->name(), i == 300 ? std::string(5000, 'n') : "Item " + n);
    EXPECT_EQ(item->url(0), "https://site" + n + ".example");
    EXPECT_EQ(text_of(item->secret(SecretField::username)), "user" + n);
    EXPECT_EQ(text_of(item->secret(SecretField::password)), password_of(i));
  }
  EXPECT_EQ(testing::view_invariant_violation(vault), "");
}

// An empty listing still counts as a sync: the account's items go, item_count is 0 and
// last_sync_unix moves to 150.
TEST_F(VaultCacheTest, AnEmptyListingReplacesTheAccountsItems) {
  std::vector<BwItem> listed;
  listed.push_back(login("a1", "A one", {}, std::nullopt, "pw"));
  store("a@example.com", std::move(listed), 100);
  const StoreResult stored = store("a@example.com", {}, 150);
  EXPECT_EQ(stored.item_count, 0U);
  EXPECT_TRUE(view_ids().empty());
  EXPECT_EQ(vault.last_sync_unix, 150U);
  expect_invariant();
}

// Clearing twice checks that clearing an already cleared vault also works. Each clear empties the
// items, record slots and cache and unsets last sync, but keeps the items vector's capacity.
TEST_F(VaultCacheTest, ClearEmptiesEverythingKeepsCapacityAndCanRepeat) {
  std::vector<BwItem> listed;
  for (int i = 0; i < 50; ++i)
    listed.push_back(login("id" + std::to_string(i), "Item", {}, "u", "pw"));
  store("a@example.com", std::move(listed), 100);
  const std::size_t capacity = vault.items.capacity();

  for (int round = 0; round < 2; ++round) {
    clear_vault_cache(vault);
    EXPECT_TRUE(vault.items.empty());
    EXPECT_TRUE(vault.records.slots.empty());
    EXPECT_TRUE(vault.cache.empty());
    EXPECT_FALSE(vault.last_sync_unix.has_value());
    EXPECT_EQ(vault.items.capacity(), capacity);
    expect_invariant();
  }
}

// One-byte ends while a record's texts fit in 255 bytes, two-byte ends while they fit in 64 KiB,
// four-byte ends past that; each width at its limit and one byte past it.
TEST(SecretRecord, KeepsEveryFieldApartAtEachWidth) {
  // The other fields take 21 bytes.
  for (const std::size_t long_size : {std::size_t{5}, std::size_t{234}, std::size_t{235},
                                      std::size_t{65'514}, std::size_t{65'515}}) {
    // The other fields add 1+0+1+3+5+1+2+2+6 = 21 bytes. The texts therefore total 26, 255, 256,
    // 65,535 and 65,536 bytes: each width at its limit and one byte past it.
    const std::string long_text(long_size, 'x');
    const SecretFieldTexts fields{"u", "",   "t",  "url",     "brand",
                                  "n", "07", "31", long_text, "holder"};
    SecretString block;
    // record_size sizes the block and pack_record fills it. The item reads the record alone, with
    // no packed item (nullptr).
    block.resize(VaultItem::record_size(fields));
    VaultItem::pack_record(fields, block.mutable_data());
    VaultItem item(nullptr, block.mutable_data());
    for (std::size_t field = 0; field < kSecretFieldCount; ++field) {
      const std::optional<std::string_view> text = item.secret(static_cast<SecretField>(field));
      // An empty field reads back as absent, not as an empty text.
      if (fields[field].empty()) {
        EXPECT_FALSE(text) << field;
      } else {
        EXPECT_EQ(text.value_or("<none>"), fields[field]) << field;
      }
    }
    // Wiping it early zeroes the whole record, whatever the width of its ends.
    item.wipe_record();
    EXPECT_FALSE(item.secret(SecretField::card_holder));
    // find_first_not_of('\0') returning npos means that every byte of the block is zero.
    EXPECT_EQ(block.view().find_first_not_of('\0'), std::string_view::npos) << long_size;
  }
  // A record whose fields are all empty takes no bytes.
  EXPECT_EQ(VaultItem::record_size(SecretFieldTexts{}), 0U);
}

TEST(PackedItem, KeepsEveryTextApartAtEachWidth) {
  // The other texts take 83 bytes.
  for (const std::size_t long_size : {std::size_t{1}, std::size_t{172}, std::size_t{173},
                                      std::size_t{65'452}, std::size_t{65'453}}) {
    // The other texts add 17+4+4+5+17+1+4+19+4+4+4 = 83 bytes. The texts therefore total 84, 255,
    // 256, 65,535 and 65,536 bytes, as in the record test.
    const std::string long_url(long_size, 'u');
    const std::string_view urls[] = {"https://a.example", long_url, "c"};
    VaultItemTexts texts;
    texts.id_prefix = "bitwarden::a::b::";
    texts.id = "id-1";
    texts.name = "Name";
    texts.item_type = "login";
    texts.urls = urls;
    texts.url_count = 3;
    texts.search_name = "name";
    texts.search_urls = "https://a.example c";
    texts.search_username = "jane";
    texts.username = "Jane";
    texts.card_exp_year = "2031";
    // The block is sized by packed_size and zero-filled. The item is read from it with no secret
    // record (nullptr).
    std::string block(VaultItem::packed_size(texts), '\0');
    VaultItem::pack(texts, block.data());
    const VaultItem item(block.data(), nullptr);

    // id() is the id prefix joined directly to the listed id.
    EXPECT_EQ(item.id(), "bitwarden::a::b::id-1");
    VaultItemFields expected;
    expected.name = "Name";
    expected.item_type = "login";
    expected.urls = {"https://a.example", long_url, "c"};
    expected.search_name = "name";
    expected.search_urls = "https://a.example c";
    expected.search_username = "jane";
    expected.username = "Jane";
    expected.card_exp_year = "2031";
    EXPECT_EQ(item.fields(), expected) << long_size;
  }
}

}  // namespace
}  // namespace brisko

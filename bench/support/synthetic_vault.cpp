/*
 * Builds a synthetic vault that is the same for a given seed, and renders it two ways for the
 * benchmarks. make_synthetic_vault draws every field from one seeded generator that the add_ and
 * text helpers share, each taking draws in a fixed order, so the same count and seed give the same
 * items. to_bw_items wraps the items as BwItem values with SecretString secrets, and
 * to_bw_list_json writes them as the JSON array the listing command prints. Neither conversion
 * draws randomness, so both describe exactly the items they are given.
 */
#include "support/synthetic_vault.hpp"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

namespace brisko::bench {
namespace {

// splitmix64: tiny, fast and the same everywhere (the standard distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed increment and returns a mixed copy of it, so a seed
  // always yields the same sequence on every platform.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  }
  // Reduces one draw modulo bound, giving 0 to bound-1. Bound is the divisor, so it must not be
  // zero.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  // Holds for `percent` of the 100 possible values of below(100): chance(25) is true when the draw
  // falls in 0..24.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& options) {
    return options[below(N)];
  }

 private:
  std::uint64_t state_;
};

// One service a login can point at: its display name, the host of its URLs and the path appended
// straight after the host.
struct Service {
  std::string_view name;
  std::string_view host;
  std::string_view path;
};

// Picked uniformly by add_login. Host and path are concatenated, so a path that begins with a
// colon adds a port. The accented names put non-ASCII text into the vault.
constexpr std::array<Service, 48> kServices{{
    {"GitHub", "github.com", "/login"},
    {"GitLab", "gitlab.com", "/users/sign_in"},
    {"Google", "accounts.google.com", "/signin"},
    {"Gmail", "mail.google.com", "/"},
    {"Microsoft", "login.microsoftonline.com", "/"},
    {"Outlook", "outlook.live.com", "/mail"},
    {"Amazon", "www.amazon.com", "/ap/signin"},
    {"AWS Console", "signin.aws.amazon.com", "/console"},
    {"Netflix", "www.netflix.com", "/login"},
    {"Spotify", "accounts.spotify.com", "/en/login"},
    {"Dropbox", "www.dropbox.com", "/login"},
    {"Slack", "app.slack.com", "/signin"},
    {"Zoom", "zoom.us", "/signin"},
    {"LinkedIn", "www.linkedin.com", "/login"},
    {"Twitter", "twitter.com", "/i/flow/login"},
    {"Facebook", "www.facebook.com", "/login"},
    {"Instagram", "www.instagram.com", "/accounts/login"},
    {"Reddit", "www.reddit.com", "/login"},
    {"PayPal", "www.paypal.com", "/signin"},
    {"Stripe Dashboard", "dashboard.stripe.com", "/login"},
    {"Apple ID", "appleid.apple.com", "/sign-in"},
    {"Steam", "store.steampowered.com", "/login"},
    {"Discord", "discord.com", "/login"},
    {"Atlassian Jira", "id.atlassian.com", "/login"},
    {"Confluence", "wiki.example.org", "/login.action"},
    {"Jenkins", "ci.example.org", "/login"},
    {"Grafana", "grafana.example.net", "/login"},
    {"Proxmox", "pve.home.arpa", ":8006/"},
    {"Router admin", "192.168.1.1", "/"},
    {"Synology NAS", "nas.home.arpa", ":5001/"},
    {"Hetzner Cloud", "console.hetzner.cloud", "/"},
    {"DigitalOcean", "cloud.digitalocean.com", "/login"},
    {"Cloudflare", "dash.cloudflare.com", "/login"},
    {"npm", "www.npmjs.com", "/login"},
    {"Docker Hub", "hub.docker.com", "/login"},
    {"Bank of Springfield", "online.springfieldbank.example", "/banking/login"},
    {"Sparkasse", "www.sparkasse.de", "/de/home.html"},
    {"Deutsche Bahn", "www.bahn.de", "/service/login"},
    {"Booking.com", "account.booking.com", "/sign-in"},
    {"Airbnb", "www.airbnb.com", "/login"},
    {"eBay", "signin.ebay.com", "/ws/eBayISAPI.dll"},
    {"Etsy", "www.etsy.com", "/signin"},
    {"Wikipedia", "en.wikipedia.org", "/wiki/Special:UserLogin"},
    {"Mozilla", "accounts.firefox.com", "/"},
    {"Notion", "www.notion.so", "/login"},
    {"Figma", "www.figma.com", "/login"},
    {"Café Müller Wi-Fi", "portal.cafe-mueller.example", "/"},
    {"Zürich Versicherung", "kundenportal.zurich.example", "/login"},
}};

// Suffixes for login names. Four of the twelve are empty, so about one login name in three has no
// suffix.
constexpr std::array<std::string_view, 12> kQualifiers{
    "",       "",        "",     "",       " (work)", " (personal)",
    " - old", " backup", " 2FA", " admin", " test",   " family"};
constexpr std::array<std::string_view, 16> kFirstNames{
    "alice", "bob",  "carol",   "dave", "erin",   "frank", "grace",  "heidi",
    "ivan",  "judy", "mallory", "niaj", "olivia", "peggy", "rupert", "sybil"};
constexpr std::array<std::string_view, 8> kLastNames{"smith",  "jones",   "miller", "nguyen",
                                                     "garcia", "schmidt", "rossi",  "kowalski"};
constexpr std::array<std::string_view, 6> kMailDomains{
    "example.com", "mail.example.org", "gmail.com", "outlook.com", "company.example", "posteo.de"};
// Names for secure notes. The notes themselves come from notes_text.
constexpr std::array<std::string_view, 10> kNoteNames{
    "Wi-Fi at home", "Passport number",  "Recovery codes",   "Server SSH notes",
    "Alarm code",    "Insurance policy", "Software licence", "Locker combination",
    "Tax ID",        "Garage door"};
constexpr std::array<std::string_view, 4> kCardBrands{"Visa", "Mastercard", "Amex", "Discover"};
constexpr std::array<std::string_view, 6> kIdentityNames{"Me",
                                                         "Personal identity",
                                                         "Work identity",
                                                         "Family: partner",
                                                         "Family: child",
                                                         "Shipping address"};

// Alphabets for random_chars, which picks each character uniformly by index.
constexpr std::string_view kPasswordChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{};:,.?";
constexpr std::string_view kBase32Chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kHex = "0123456789abcdef";

// Exactly `length` characters, one draw each, so longer texts use up more of the shared sequence
// and shift every later draw.
std::string random_chars(Random& random, std::string_view alphabet, std::size_t length) {
  std::string text(length, ' ');
  for (char& c : text) c = alphabet[random.below(alphabet.size())];
  return text;
}

// Starts as 32 hex digits. The hyphens go in at 8, 13, 18 and 23, in that order, and each position
// counts the hyphens already added, so the groups come out as 8-4-4-4-12 and the id has 36
// characters.
std::string random_guid(Random& random) {
  std::string guid = random_chars(random, kHex, 32);
  for (const std::size_t at : {8U, 13U, 18U, 23U}) guid.insert(at, 1, '-');
  return guid;
}

std::string random_digits(Random& random, std::size_t length) {
  return random_chars(random, "0123456789", length);
}

// A first and a last name joined by '.' or '_' with equal odds, giving 16 x 2 x 8 = 256 possible
// forms.
std::string person(Random& random) {
  std::string name(random.pick(kFirstNames));
  name.append(random.chance(50) ? "." : "_").append(random.pick(kLastNames));
  return name;
}

// From min_words to min_words + extra_words - 1 words, separated by single spaces. extra_words
// bounds below(), so it must be nonzero.
std::string notes_text(Random& random, std::size_t min_words, std::size_t extra_words) {
  static constexpr std::array<std::string_view, 8> kWords{
      "Remember", "to", "rotate", "this", "key", "yearly.", "Security question:", "first pet"};
  std::string text;
  const std::size_t words = min_words + random.below(extra_words);
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text.push_back(' ');
    text.append(random.pick(kWords));
  }
  return text;
}

// The order of the draws fixes the output for a seed. Moving, adding or removing a step changes
// this item and every later one.
void add_login(Random& random, SyntheticItem& item) {
  const Service& service = random.pick(kServices);
  item.name = std::string(service.name) + std::string(random.pick(kQualifiers));
  const std::string base = std::string("https://") + std::string(service.host);
  // The first URI is always host plus path. A root URI and an app URI follow with 25% and 5% odds,
  // so a login has one to three URIs.
  item.uris.push_back(base + std::string(service.path));
  if (random.chance(25)) item.uris.push_back(base + "/");
  if (random.chance(5))
    item.uris.push_back("androidapp://com." + std::string(random.pick(kFirstNames)) + ".app");
  std::string user = person(random);
  // 70% of usernames become email addresses.
  if (random.chance(70)) user.append("@").append(random.pick(kMailDomains));
  item.username = std::move(user);
  // Length 14 + below(19), that is 14 to 32 characters.
  item.password = random_chars(random, kPasswordChars, 14 + random.below(19));
  // One login in five gets a TOTP. Half of these are the bare 32-character secret, the other half
  // an otpauth URI built from the host and the username, which is always set by this point.
  if (random.chance(20)) {
    const std::string secret = random_chars(random, kBase32Chars, 32);
    item.totp = random.chance(50) ? secret
                                  : "otpauth://totp/" + std::string(service.host) + ":" +
                                        *item.username + "?secret=" + secret + "&issuer=Brisko";
  }
  // 45% of logins get notes of 30 to 119 words.
  if (random.chance(45)) item.notes = notes_text(random, 30, 90);
  // 30% of logins get one to three earlier passwords, each of the same 14 to 32 character range.
  if (random.chance(30)) {
    const std::size_t old = 1 + random.below(3);
    for (std::size_t i = 0; i < old; ++i) {
      item.password_history.push_back(random_chars(random, kPasswordChars, 14 + random.below(19)));
    }
  }
}

// A card with a brand and a holder, a 16-digit number in four groups joined by spaces, an expiry
// month of 1 to 12, an expiry year and a 3-digit code.
void add_card(Random& random, SyntheticItem& item) {
  const std::string_view brand = random.pick(kCardBrands);
  item.name = std::string(brand) + " " + std::string(random.pick(kLastNames)) + " card";
  item.card_brand = std::string(brand);
  item.card_number = random_digits(random, 4) + " " + random_digits(random, 4) + " " +
                     random_digits(random, 4) + " " + random_digits(random, 4);
  item.card_exp_month = std::to_string(1 + random.below(12));
  item.card_exp_year = std::to_string(2026 + random.below(8));
  item.card_cvv = random_digits(random, 3);
  item.card_holder = person(random);
}

}  // namespace

// Each item takes its id first, then a roll of 0..99. Below 80 it is a login; 80..87 a secure
// note; 88..94 a card; 95..99 an identity. That is about 80, 8, 7 and 5 percent.
std::vector<SyntheticItem> make_synthetic_vault(std::size_t count, std::uint64_t seed) {
  Random random(seed);
  // Items are created first and filled in place. A count of zero returns an empty vector without
  // drawing from the generator.
  std::vector<SyntheticItem> items(count);
  for (SyntheticItem& item : items) {
    item.id = random_guid(random);
    const std::size_t roll = random.below(100);
    if (roll < 80) {
      item.type = 1;
      add_login(random, item);
    } else if (roll < 88) {
      item.type = 2;
      item.name = std::string(random.pick(kNoteNames));
      // Secure notes get a name and 100 to 399 words; identities below get only a name.
      item.notes = notes_text(random, 100, 300);
    } else if (roll < 95) {
      item.type = 3;
      add_card(random, item);
    } else {
      item.type = 4;
      item.name = std::string(random.pick(kIdentityNames));
    }
  }
  return items;
}

// Copies the id, the name, the type's text name, the URIs and the nine secret fields. An absent
// optional stays absent. Notes and password history are not carried over.
std::vector<BwItem> to_bw_items(const std::vector<SyntheticItem>& items) {
  // Indexed by the item's type, so the type must lie in 0..4. make_synthetic_vault sets only 1 to
  // 4.
  static constexpr std::array<std::string_view, 5> kTypeNames{"unknown", "login", "secure_note",
                                                              "card", "identity"};
  const auto secret = [](const std::optional<std::string>& text) -> std::optional<SecretString> {
    if (!text) return std::nullopt;
    return SecretString(*text);
  };
  std::vector<BwItem> listed;
  // One BwItem per input item, so the vector never reallocates while it is filled.
  listed.reserve(items.size());
  for (const SyntheticItem& item : items) {
    BwItem bw;
    bw.id = item.id;
    bw.name = item.name;
    bw.item_type = std::string(kTypeNames[static_cast<std::size_t>(item.type)]);
    bw.uris = item.uris;
    bw[SecretField::username] = secret(item.username);
    bw[SecretField::password] = secret(item.password);
    bw[SecretField::totp] = secret(item.totp);
    bw[SecretField::card_brand] = secret(item.card_brand);
    bw[SecretField::card_number] = secret(item.card_number);
    bw[SecretField::card_exp_month] = secret(item.card_exp_month);
    bw[SecretField::card_exp_year] = secret(item.card_exp_year);
    bw[SecretField::card_cvv] = secret(item.card_cvv);
    bw[SecretField::card_holder] = secret(item.card_holder);
    listed.push_back(std::move(bw));
  }
  return listed;
}

// ordered_json keeps members in insertion order, so each object prints in the order the members
// are set here. dump() writes compact text with no indentation.
std::string to_bw_list_json(const std::vector<SyntheticItem>& items) {
  using Json = nlohmann::ordered_json;
  // An absent optional leaves the member out rather than writing null.
  const auto put = [](Json& object, const char* key, const std::optional<std::string>& text) {
    if (text) object[key] = *text;
  };
  Json list = Json::array();
  for (const SyntheticItem& item : items) {
    Json element;
    // Every item gets a passwordHistory array, which is empty when the item has no earlier
    // passwords.
    Json history = Json::array();
    for (const std::string& old : item.password_history) {
      history.push_back(Json{{"lastUsedDate", "2025-06-01T08:00:00.000Z"}, {"password", old}});
    }
    element["passwordHistory"] = std::move(history);
    // Every item shares the same fixed timestamps, so the text depends only on the items.
    element["revisionDate"] = "2026-03-14T09:26:53.589Z";
    element["creationDate"] = "2024-11-02T17:40:12.000Z";
    element["object"] = "item";
    element["id"] = item.id;
    element["organizationId"] = nullptr;
    element["folderId"] = nullptr;
    element["type"] = item.type;
    element["reprompt"] = 0;
    element["name"] = item.name;
    put(element, "notes", item.notes);
    element["favorite"] = false;
    // Only the member for the item's type is written. Logins carry their URIs and three secrets,
    // cards their six fields, secure notes a fixed subtype, and identities a fixed set of texts.
    if (item.type == 1) {
      Json login;
      login["fido2Credentials"] = Json::array();
      Json uris = Json::array();
      for (const std::string& uri : item.uris)
        uris.push_back(Json{{"match", nullptr}, {"uri", uri}});
      login["uris"] = std::move(uris);
      put(login, "username", item.username);
      put(login, "password", item.password);
      put(login, "totp", item.totp);
      login["passwordRevisionDate"] = nullptr;
      element["login"] = std::move(login);
    } else if (item.type == 2) {
      element["secureNote"] = Json{{"type", 0}};
    } else if (item.type == 3) {
      Json card;
      put(card, "cardholderName", item.card_holder);
      put(card, "brand", item.card_brand);
      put(card, "number", item.card_number);
      put(card, "expMonth", item.card_exp_month);
      put(card, "expYear", item.card_exp_year);
      put(card, "code", item.card_cvv);
      element["card"] = std::move(card);
    } else if (item.type == 4) {
      element["identity"] = Json{{"title", "Mx"},
                                 {"firstName", "Alex"},
                                 {"lastName", "Doe"},
                                 {"city", "Springfield"},
                                 {"country", "US"}};
    }
    element["collectionIds"] = Json::array();
    list.push_back(std::move(element));
  }
  return list.dump();
}

}  // namespace brisko::bench

#include "totp/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "totp/form_urlencoded.hpp"

namespace brisko {
namespace {

constexpr const char* kNone = nullptr;  // the part is absent

struct UrlCase {
  const char* text;
  const char* scheme;
  const char* host;
  const char* path;
  const char* query;
};

std::string describe(const std::optional<SecretString>& part) {
  return part ? "\"" + std::string(part->view()) + "\"" : "(none)";
}

std::string describe(const char* part) {
  return part != nullptr ? "\"" + std::string(part) + "\"" : "(none)";
}

TEST(ParseAbsoluteUrl, ReadsTheFormsOfStoredTotpTexts) {
  const UrlCase cases[] = {
      {"otpauth://totp/Label?secret=ABC&issuer=X", "otpauth", "totp", "/Label",
       "secret=ABC&issuer=X"},
      // Hosts of non-special schemes are opaque: their letters stay as written.
      {"OTPAUTH://TOTP/Label", "otpauth", "TOTP", "/Label", kNone},
      {"steam://SECRET", "steam", "SECRET", "", kNone},
      {"steam:SECRET", "steam", kNone, "SECRET", kNone},
      {"steam:///SECRET/", "steam", "", "/SECRET/", kNone},
      {"otpauth:totp?secret=A", "otpauth", kNone, "totp", "secret=A"},
      {"otpauth:/totp?secret=A", "otpauth", kNone, "/totp", "secret=A"},
      {"otpauth:///totp?secret=A", "otpauth", "", "/totp", "secret=A"},
      {"otpauth://totp?secret=A", "otpauth", "totp", "", "secret=A"},
      {"otpauth://totp/My Label?secret=A B", "otpauth", "totp", "/My%20Label", "secret=A%20B"},
      {"otpauth://totp/a/./b/../c?x#frag", "otpauth", "totp", "/a/c", "x"},
      {"otpauth://totp/x#?secret=A", "otpauth", "totp", "/x", kNone},
      {"otpauth://to\ttp/\nx", "otpauth", "totp", "/x", kNone},  // tabs and newlines are dropped
      {"  otpauth://totp/x  ", "otpauth", "totp", "/x", kNone},
      {"otpauth://user:pw@totp:123/x", "otpauth", "totp", "/x", kNone},
      {"steam://S\u00c9CRET", "steam", "S%C3%89CRET", "", kNone},
      {"otpauth://totp/?secret=%41+%zz", "otpauth", "totp", "/", "secret=%41+%zz"},
      {"mailto:a@b", "mailto", kNone, "a@b", kNone},
      // Special schemes: domains lowered and percent-decoded, "\" a slash, a path of "/" at least.
      {"https://x", "https", "x", "/", kNone},
      {"HTTPS://Ex%41mple.COM?q=1", "https", "example.com", "/", "q=1"},
      {"http:\\\\x\\y", "http", "x", "/y", kNone},
      {"https://[::1]:8080/a", "https", "[::1]", "/a", kNone},
      {"https://127.0.0.1/", "https", "127.0.0.1", "/", kNone},
      {"file:///etc/x", "file", "", "/etc/x", kNone},
  };
  for (const UrlCase& c : cases) {
    const auto url = parse_absolute_url(c.text);
    ASSERT_TRUE(url.has_value()) << c.text;
    EXPECT_EQ(url->scheme.view(), c.scheme) << c.text;
    EXPECT_EQ(describe(url->host), describe(c.host)) << c.text;
    EXPECT_EQ(url->path.view(), c.path) << c.text;
    EXPECT_EQ(describe(url->query), describe(c.query)) << c.text;
  }
}

TEST(ParseAbsoluteUrl, RefusesTextsThatAreNoAbsoluteUrl) {
  const char* const cases[] = {
      "JBSWY3DPEHPK3PXP",  // a plain secret has no scheme
      "JBSW Y3DP:",        // a space cannot be part of a scheme
      "1abc:x",            // a scheme starts with a letter
      ":x",
      "",
      "otpauth://totp:99999/x",  // port out of range
      "otpauth://totp:12a/x",
      "otpauth://to tp/x",  // forbidden in a host
      "otpauth://to<tp/x",
      "otpauth://@/x",   // credentials without a host
      "otpauth://:1/x",  // a port without a host
      "otpauth://[::1/x",
      "https://",  // special schemes need a host
      "https:",
      "https://ex%25ample",  // "%" after decoding
      "https://a b",
      "https://1.2.3.4.5",  // ends in a number, so it must be IPv4
      "https://256.1.1.1",
      "https://1.0x100000000",
      "https://[1:2:3]",
      "https://[::1::2]",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_absolute_url(text).has_value()) << text;
  }
}

TEST(ParseFormUrlencoded, SplitsAndDecodesPairs) {
  const auto pairs =
      parse_form_urlencoded("secret=A+B%20C&&issuer=x%26y&flag&=v&a=b=c&%zz=%4&e=%C3%A9&bad=%FF");
  const std::pair<const char*, const char*> expected[] = {
      {"secret", "A B C"}, {"issuer", "x&y"}, {"flag", ""},    {"", "v"},
      {"a", "b=c"},        {"%zz", "%4"},     {"e", "\u00e9"}, {"bad", "\ufffd"},
  };
  ASSERT_EQ(pairs.size(), std::size(expected));
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(pairs[i].name, expected[i].first) << i;
    EXPECT_EQ(pairs[i].value.view(), expected[i].second) << i;
  }
  EXPECT_TRUE(parse_form_urlencoded("").empty());
  EXPECT_TRUE(parse_form_urlencoded("&&").empty());
}

}  // namespace
}  // namespace brisko

#include "totp/base32_secret.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brisko {
namespace {

TEST(DecodeTotpSecret, DecodesRfc4648VectorsLeniently) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"MY======", "f"},
      {"MZXQ====", "fo"},
      {"MZXW6===", "foo"},
      {"MZXW6YQ=", "foob"},
      {"MZXW6YTB", "fooba"},
      {"MZXW6YTBOI======", "foobar"},
      {"MZXW6YTBOI", "foobar"},              // padding optional
      {"mzxw6ytboi", "foobar"},              // either case
      {"mzXW 6ytb oi==", "foobar"},          // spaces and padding, as people copy it
      {"M=Z=X=W=6=Y=T=B=O=I", "foobar"},     // "=" anywhere is skipped
      {" MZXW\t6YTB\r\nOI ", "foobar"},      // ASCII white space anywhere
      {"MZXW\u00a06YTB\u3000OI", "foobar"},  // Unicode white space too (NBSP, ideographic space)
      {"AB", std::string(1, '\0')},          // ten bits: one byte, two bits dropped
      {"JBSWY3DPEHPK3PXP", "Hello!\xde\xad\xbe\xef"},
  };
  for (const Case& c : cases) {
    const auto key = decode_totp_secret(c.text);
    ASSERT_TRUE(key.ok()) << c.text << ": " << key.error();
    EXPECT_EQ(key->view(), c.bytes) << c.text;
  }
}

TEST(DecodeTotpSecret, RejectsWithTheMessageOfTheFirstFailingStep) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "TOTP secret cannot be empty"},
      {" \t\n", "TOTP secret cannot be empty"},
      {"\u3000\u00a0", "TOTP secret cannot be empty"},
      {"====", "TOTP secret is not valid base32"},  // nothing but padding: no byte
      {"A", "TOTP secret is not valid base32"},     // five bits: no byte
      {"A===", "TOTP secret is not valid base32"},
      {"MZXW6YT1", "TOTP secret is not valid base32"},  // 0, 1, 8, 9 are not in the alphabet
      {"MZXW6YT8", "TOTP secret is not valid base32"},
      {"MZXW-6YTB", "TOTP secret is not valid base32"},
      {"MZXW\u00e96YTB", "TOTP secret is not valid base32"},
      {"MZXW\xff", "TOTP secret is not valid base32"},  // invalid UTF-8
  };
  for (const Case& c : cases) {
    const auto key = decode_totp_secret(c.text);
    ASSERT_FALSE(key.ok()) << c.text;
    EXPECT_EQ(key.error(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace brisko

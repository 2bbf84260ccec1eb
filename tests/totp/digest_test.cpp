/*
 * Checks the SHA-1, SHA-256/512 and HMAC code against fixed known-answer vectors, compared as
 * lowercase hex. Where the libcrypto headers are found, it also compares against libcrypto over
 * ranges of message and key sizes. Those ranges cover the block-boundary cases that fixed vectors
 * alone miss.
 */
#include <gtest/gtest.h>

// The cross-checks against libcrypto run where it is linked; the Windows build has no libcrypto
// (its SHA-2 comes from CNG) and keeps the fixed vectors.
#if __has_include(<openssl/evp.h>)
#define BRISKO_HAVE_LIBCRYPTO 1
#include <openssl/evp.h>
#include <openssl/hmac.h>
#endif

#include <string>

#include "hex.hpp"
#include "platform/sha2.hpp"
#include "totp/hmac.hpp"
#include "totp/sha1.hpp"

namespace brisko {
namespace {

using test::from_hex;
using test::to_hex;

TEST(Sha1Digest, FipsVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The 56-byte message cannot fit its 0x80 byte and 8-byte length in the 64 bytes left, so
  // padding spills into a second block. The adjacent literals below join into one message. The
  // million-byte case runs through many blocks.
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrst"
       "nopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    // Only the size is streamed, so a failing million-byte case does not flood the output.
    EXPECT_EQ(to_hex(sha1_digest(c.message)), c.digest) << c.message.size() << " bytes";
  }
}

#ifdef BRISKO_HAVE_LIBCRYPTO
// Every padding layout (the length field in the same block, in a block of its own, exact block
// multiples) compared with libcrypto's SHA-1.
TEST(Sha1Digest, MatchesLibcryptoAtEveryPaddingBoundary) {
  // The message is hashed before it grows, so sizes 0 through 200 are each tested once, starting
  // with the empty message. This crosses 64-byte block edges such as 55, 56, 63 and 64.
  std::string message;
  for (std::size_t size = 0; size <= 200; ++size) {
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int expected_size = 0;
    // The ASSERT ends the test if libcrypto itself fails, instead of reporting that as a digest
    // mismatch.
    ASSERT_EQ(
        EVP_Digest(message.data(), message.size(), expected, &expected_size, EVP_sha1(), nullptr),
        1);
    EXPECT_EQ(to_hex(sha1_digest(message)),
              to_hex(std::string_view(reinterpret_cast<const char*>(expected), expected_size)))
        << size << " bytes";
    // Bytes vary with position: for size 7 the value is 7*37+11 = 270, stored as 14 after
    // narrowing to char.
    message.push_back(static_cast<char>(size * 37 + 11));
  }
}
#endif  // BRISKO_HAVE_LIBCRYPTO

TEST(Sha2Digest, FipsVectors) {
  // value() throws when no digest came back, and gtest reports the escaping exception as a
  // failure.
  EXPECT_EQ(to_hex(sha256_digest("abc").value()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha512_digest("abc").value()),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Hmac, Rfc2202AndRfc4231Vectors) {
  struct Case {
    HmacHash hash;
    std::string key;
    std::string message;
    const char* mac;
  };
  // The 80-byte key is longer than SHA-1's 64-byte block, and the 131-byte key is longer than
  // SHA-512's 128-byte block, so both go through the hashed-key path.
  const std::string key20(20, '\x0b');
  const std::string aa20(20, '\xaa');
  const std::string aa80(80, '\xaa');
  const std::string aa131(131, '\xaa');
  // This decodes to a 25-byte key, shorter than every block size here, so it takes the zero-padded
  // path.
  const std::string key25 = from_hex("0102030405060708090a0b0c0d0e0f10111213141516171819");
  const std::string large_key = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string large_both =
      "This is a test using a larger than block-size key and a larger than block-size data. The "
      "key needs to be "
      "hashed before being used by the HMAC algorithm.";
  const Case cases[] = {
      {HmacHash::Sha1, key20, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {HmacHash::Sha1, "Jefe", "what do ya want for nothing?",
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {HmacHash::Sha1, aa20, std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {HmacHash::Sha1, key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {HmacHash::Sha1, aa80, large_key, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {HmacHash::Sha1, aa80,
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      {HmacHash::Sha256, key20, "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {HmacHash::Sha256, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {HmacHash::Sha256, aa131, large_key,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {HmacHash::Sha256, aa131, large_both,
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {HmacHash::Sha512, key20, "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {HmacHash::Sha512, "Jefe", "what do ya want for nothing?",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {HmacHash::Sha512, aa131, large_key,
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {HmacHash::Sha512, aa131, large_both,
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
       "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
  };
  for (const Case& c : cases) {
    const auto mac = hmac(c.hash, c.key, c.message);
    // Stopping here keeps mac from being dereferenced when hmac returned nothing.
    ASSERT_TRUE(mac.has_value());
    EXPECT_EQ(to_hex(mac->view()), c.mac) << c.key.size() << "-byte key, " << c.message;
  }
}

#ifdef BRISKO_HAVE_LIBCRYPTO
// Keys just under, at and just over each block size: the hashed-key and zero-padded paths.
TEST(Hmac, MatchesLibcryptoAroundTheBlockSize) {
  struct Hash {
    HmacHash ours;
    const EVP_MD* md;
  };
  const Hash hashes[] = {{HmacHash::Sha1, EVP_sha1()},
                         {HmacHash::Sha256, EVP_sha256()},
                         {HmacHash::Sha512, EVP_sha512()}};
  for (const Hash& h : hashes) {
    // 63/64/65 bracket the 64-byte block of SHA-1 and SHA-256, and 127/128/129 bracket SHA-512's
    // 128-byte block. 0 and 300 add the empty and the far-oversized key.
    for (const std::size_t key_size : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
      std::string key(key_size, '\0');
      // Key bytes follow i*7+3, e.g. byte 2 is 17, so no two neighbouring bytes are equal.
      for (std::size_t i = 0; i < key_size; ++i) key[i] = static_cast<char>(i * 7 + 3);
      const std::string message = "counter";
      unsigned char expected[EVP_MAX_MD_SIZE];
      unsigned int expected_size = 0;
      // HMAC returns null on failure. Asserting here keeps a libcrypto error from appearing as a
      // MAC mismatch.
      ASSERT_NE(HMAC(h.md, key.data(), static_cast<int>(key.size()),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     expected, &expected_size),
                nullptr);
      const auto mac = hmac(h.ours, key, message);
      ASSERT_TRUE(mac.has_value());
      // Both sides are turned to hex so that a mismatch prints readably.
      EXPECT_EQ(to_hex(mac->view()),
                to_hex(std::string_view(reinterpret_cast<const char*>(expected), expected_size)))
          << key_size << "-byte key";
    }
  }
}
#endif  // BRISKO_HAVE_LIBCRYPTO

}  // namespace
}  // namespace brisko

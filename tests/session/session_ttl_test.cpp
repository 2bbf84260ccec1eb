/*
 * Checks resolve_session_ttl_min, which takes the first allowed value from the stored preference,
 * then the environment variable, then the default of 1440 minutes. A value that is present but not
 * allowed falls through to the next source. Also checks that SessionReply serializes its seconds
 * under "expires_in_sec".
 */
#include "session/session_ttl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brisko {
namespace {

TEST(SessionTtlTest, PreferenceThenEnvironmentThenDefault) {
  struct Case {
    std::optional<std::uint64_t> preference;
    bool debug;
    std::optional<std::string> env;
    std::uint64_t minutes;
  };
  // These cases accept 240, 480, 1440 and 10080, and accept 2 only with the debug flag; 999 and
  // u64 max are refused. The text accepts one leading '+' and leading zeros. It refuses spaces,
  // '-', a second '+', a unit suffix and an empty text. A number past u64 max is refused rather
  // than wrapped: 18446744073709552096 - 2^64 = 480, which would otherwise pass.
  const Case cases[] = {
      {1440, false, "240", 1440},  // the preference wins
      {10080, false, std::nullopt, 10080},
      {2, true, "480", 2},  // 2 only with the debug flag
      {2, false, "480", 480},
      {2, false, "2", 1440},
      {999, false, "480", 480},  // a value not allowed falls through
      {std::nullopt, false, std::nullopt, 1440},
      {std::nullopt, false, "240", 240},
      {std::nullopt, false, "+240", 240},
      {std::nullopt, false, "0240", 240},
      {std::nullopt, false, "000000000000000000000000480", 480},  // long but no overflow
      {std::nullopt, true, "2", 2},
      {std::nullopt, false, "2", 1440},
      {std::nullopt, false, " 240", 1440},  // no trimming
      {std::nullopt, false, "240 ", 1440},
      {std::nullopt, false, "-240", 1440},
      {std::nullopt, false, "", 1440},
      {std::nullopt, false, "+", 1440},
      {std::nullopt, false, "++240", 1440},
      {std::nullopt, false, "240min", 1440},
      {std::nullopt, false, "18446744073709551615", 1440},  // u64 max: valid, not allowed
      {std::nullopt, false, "18446744073709552096", 1440},  // overflows to 480 when wrapped
  };
  for (const auto& c : cases) {
    // An absent optional is an unset variable; an empty string is a set but invalid one, and both
    // end at the default.
    EXPECT_EQ(resolve_session_ttl_min(c.preference, platform::EnvVar{c.env}, c.debug), c.minutes)
        << "preference " << (c.preference ? std::to_string(*c.preference) : "none") << ", env '"
        << c.env.value_or("<unset>") << "', debug " << c.debug;
  }
}

TEST(SessionTtlTest, ReplyCarriesTheSeconds) {
  // 86400 seconds is the 1440-minute default times 60.
  EXPECT_EQ(to_json(SessionReply{86'400}).dump(), R"({"expires_in_sec":86400})");
}

}  // namespace
}  // namespace brisko

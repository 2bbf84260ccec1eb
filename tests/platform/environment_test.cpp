/*
 * Checks the environment helpers against the live process environment. read_env must tell an
 * absent variable from an empty one and flag text it cannot read as Unicode. inherited_environment
 * must split each entry at its first equals sign. withhold_from_children must hide a name from
 * children while this process still reads it. drop_bw_secret_variables must remove the listed bw
 * names in any letter case and leave other BW_ names alone. Variables are set through ScopedEnv
 * objects held for a test or an inner block.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fake_bw/fake_bw.hpp"

namespace brisko::platform {
namespace {

using brisko::testing::ScopedEnv;

TEST(Environment, ReadEnvTellsUnsetEmptyValidAndInvalid) {
  // std::nullopt asks for the variable to be absent, and read_env must then give no value at all
  // rather than an empty string.
  ScopedEnv unset("BRISKO_TEST_ENV", std::nullopt);
  EXPECT_EQ(read_env("BRISKO_TEST_ENV").value, std::nullopt);
  {
    // An empty value is still present, so it must come back as an empty string, distinct from the
    // nullopt above.
    ScopedEnv empty("BRISKO_TEST_ENV", "");
    EXPECT_EQ(read_env("BRISKO_TEST_ENV").value, "");
  }
  {
    // A multibyte character and an equals sign inside the value must both come back unchanged and
    // count as valid.
    ScopedEnv text("BRISKO_TEST_ENV", "caf\xc3\xa9 = x");
    const EnvVar v = read_env("BRISKO_TEST_ENV");
    EXPECT_EQ(v.value, "caf\xc3\xa9 = x");
    EXPECT_TRUE(v.valid_unicode);
  }
#ifndef _WIN32  // a Windows environment holds UTF-16: see WindowsEnvironment
  {
    // A single byte that read_env is expected to report as invalid Unicode; only the flag is
    // checked, not the value.
    ScopedEnv bad("BRISKO_TEST_ENV", "\xff");
    EXPECT_FALSE(read_env("BRISKO_TEST_ENV").valid_unicode);
  }
#endif
}

TEST(Environment, InheritedEnvironmentSplitsAtTheFirstEquals) {
  // The value holds two more equals signs. Splitting at the first one gives the name
  // BRISKO_TEST_INHERITED and the value a=b=c, and any other split would cut one of them.
  ScopedEnv var("BRISKO_TEST_INHERITED", "a=b=c");
  const auto vars = inherited_environment();
  const auto it = std::find_if(vars.begin(), vars.end(),
                               [](const auto& p) { return p.first == "BRISKO_TEST_INHERITED"; });
  ASSERT_NE(it, vars.end());
  EXPECT_EQ(it->second.view(), "a=b=c");
}

TEST(Environment, AWithheldVariableStaysHereAndReachesNoChild) {
  ScopedEnv var("BRISKO_TEST_WITHHELD", "for this process");
  withhold_from_children("BRISKO_TEST_WITHHELD");
  withhold_from_children("BRISKO_TEST_WITHHELD");  // once is enough; twice changes nothing
  EXPECT_EQ(read_env("BRISKO_TEST_WITHHELD").value, "for this process");
  // Counting the list proves the second call did not add a duplicate entry.
  EXPECT_EQ(std::count(withheld_from_children().begin(), withheld_from_children().end(),
                       "BRISKO_TEST_WITHHELD"),
            1);
  const auto vars = inherited_environment();
  EXPECT_TRUE(std::none_of(vars.begin(), vars.end(),
                           [](const auto& p) { return p.first == "BRISKO_TEST_WITHHELD"; }));
  EXPECT_FALSE(vars.empty());  // everything else still goes to the children
}

// What a user set for the CLI stays out of every program Brisko starts, however it starts it.
TEST(Environment, TheUsersBwSecretsLeaveThisProcessWhateverTheirCase) {
  ScopedEnv session("BW_SESSION", "session-from-the-user");
  ScopedEnv password("bw_password", "password-from-the-user");
  ScopedEnv client_id("BW_CLIENTID", "id");
  ScopedEnv client_secret("Bw_ClientSecret", "secret");
  ScopedEnv other("BW_NOTE", "kept");
#ifndef _WIN32
  // The raw pointer and length are taken before the drop, so the bytes at that address can be
  // inspected after the variable is gone.
  const char* const session_text = std::getenv("BW_SESSION");
  const std::size_t session_size = std::strlen(session_text);
#endif
  // The secret names differ from each other in letter case, so the drop must match them without
  // case. BW_NOTE shares the prefix but is not a secret name and must survive.
  drop_bw_secret_variables();
  for (const char* name : {"BW_SESSION", "bw_password", "BW_CLIENTID", "Bw_ClientSecret"}) {
    EXPECT_EQ(read_env(name).value, std::nullopt) << name;
  }
  EXPECT_EQ(read_env("BW_NOTE").value, "kept");
#ifndef _WIN32
  // Zeroed where it stood, not only unlinked from the environment.
  EXPECT_EQ(std::string_view(session_text, session_size).find_first_not_of('\0'),
            std::string_view::npos);
#endif
}

}  // namespace
}  // namespace brisko::platform

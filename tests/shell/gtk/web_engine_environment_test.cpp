#include "shell/gtk/web_engine_environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "fake_bw/fake_bw.hpp"
#include "platform/environment.hpp"

namespace brisko::shell::gtk {
namespace {

using brisko::testing::ScopedEnv;

bool inherited(const std::string& name) {
  const auto vars = platform::inherited_environment();
  return std::any_of(vars.begin(), vars.end(), [&](const auto& var) { return var.first == name; });
}

// The engine's variables reach WebKit's processes through this program's environment, but not
// the programs it starts; a value the user set stays theirs, and theirs is passed on.
TEST(WebEngineEnvironment, SetsWhatIsUnsetForTheEngineOnlyAndKeepsTheUsersOwn) {
  ScopedEnv unset("JSC_useJIT", std::nullopt);
  ScopedEnv users("WEBKIT_DISABLE_DMABUF_RENDERER", "0");
  prepare_web_engine_environment();

  ASSERT_NE(std::getenv("JSC_useJIT"), nullptr);
  EXPECT_EQ(std::string(std::getenv("JSC_useJIT")), "false");
  EXPECT_TRUE(platform::is_withheld_from_children("JSC_useJIT"));
  EXPECT_FALSE(inherited("JSC_useJIT"));

  EXPECT_EQ(std::string(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")), "0");
  EXPECT_FALSE(platform::is_withheld_from_children("WEBKIT_DISABLE_DMABUF_RENDERER"));
  EXPECT_TRUE(inherited("WEBKIT_DISABLE_DMABUF_RENDERER"));
}

}  // namespace
}  // namespace brisko::shell::gtk

// The pages send the master password and the API client secret as command arguments. This binary
// links the freed-block canary search, so that every block, when it is released, is searched for
// a canary secret first: reading the arguments, well-formed or not, must leave none behind.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/dispatch/command_call.hpp"
#include "freed_block_canary/freed_block_canary.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

// Built outside the heap and from pieces, so no literal or test copy holds the whole canary.
char g_canary[32] = {};
std::size_t g_canary_size = 0;

std::string_view make_canary() {
  std::memcpy(g_canary, "mp-canary-", 10);
  std::memcpy(g_canary + 10, "Vq8Lr2Zt", 8);
  g_canary_size = 18;
  return {g_canary, g_canary_size};
}

}  // namespace

namespace brisko::app {
namespace {

class DroppingResolver final : public platform::CommandResolver {
 public:
  void resolve(SecretString /*reply_json*/) override {}
  void reject(SecretString /*rejection_json*/) override {}
};

TEST(ArgsHygiene, TheSearchFindsACanaryInAReleasedBlock) {
  const std::string_view canary = make_canary();
  const ::brisko::testing::CanaryWatch watch{canary};
  {
    std::string copy;
    copy.reserve(64);
    copy.append(canary);
  }
  EXPECT_EQ(watch.found(), 1u);
}

TEST(ArgsHygiene, ReadingArgumentsLeavesNoSecretInFreedMemory) {
  const std::string_view canary = make_canary();
  shell::headless::HeadlessShell shell([](const std::string&) { return std::nullopt; });
  App app(shell);
  // Well-formed, with escapes, of the wrong type next to another key, and cut off mid-string.
  for (const auto& [head, tail] :
       {std::pair<std::string_view, std::string_view>{R"({"email":"a@b.c","password":")", R"("})"},
        {R"({"password":"\u0041)", R"(\n"})"},
        {R"({"password":5,"other":")", R"("})"},
        {R"({"password":")", ""}}) {
    SecretString args;
    args.append(head);
    args.append(canary);
    args.append(tail);
    const ::brisko::testing::CanaryWatch watch{canary};
    {
      auto call = std::make_shared<CommandCall>(
          app, platform::CommandInvocation{"bw_unlock", std::move(args), "main",
                                           std::make_shared<DroppingResolver>()});
      auto password = call->arg<SecretString>("password");
      if (password) {
        EXPECT_NE(password->view().find(canary), std::string_view::npos);
      }
    }
    EXPECT_EQ(watch.found(), 0u) << head;
  }
}

}  // namespace
}  // namespace brisko::app

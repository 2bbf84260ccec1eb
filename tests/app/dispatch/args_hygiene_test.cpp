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

// Eleven bytes: short enough for a string's inline buffer.
std::string_view make_short_canary() {
  std::memcpy(g_canary, "mp-", 3);
  std::memcpy(g_canary + 3, "Vq8Lr2Zt", 8);
  g_canary_size = 11;
  return {g_canary, g_canary_size};
}

// Whether the stack below the caller's frame, where the calls it made just before had theirs,
// holds `needle`. The array is left uninitialised on purpose: it is that stack.
[[gnu::noinline]] bool stack_below_holds(std::string_view needle) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  volatile char below[32 * 1024];
  for (std::size_t at = 0; at + needle.size() <= sizeof below; ++at) {
    std::size_t matched = 0;
    while (matched < needle.size() && below[at + matched] == needle[matched]) ++matched;
    if (matched == needle.size()) return true;
  }
  return false;
#pragma GCC diagnostic pop
}

// AddressSanitizer lays out stack frames its own way: the probe does not see the frames of the
// calls before it there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStackProbeWorks = false;
#else
constexpr bool kStackProbeWorks = true;
#endif

[[gnu::noinline]] void leave_in_inline_buffer(std::string_view text) {
  const std::string local(text);
  asm volatile("" : : "r"(local.data()) : "memory");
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

// A vault-bridge rejection's message can quote what `bw` printed.
TEST(ArgsHygiene, AnErrorRejectionLeavesNoCopyOfItsMessageInFreedMemory) {
  const std::string_view canary = make_canary();
  shell::headless::HeadlessShell shell([](const std::string&) { return std::nullopt; });
  App app(shell);
  CommandError error{"failed", "bw failed: "};
  error.message.reserve(200);  // one block, released only after the watch
  error.message.append(canary).append(" and more text after it, long enough to grow a buffer");
  {
    const ::brisko::testing::CanaryWatch watch{canary};
    {
      auto call = std::make_shared<CommandCall>(
          app, platform::CommandInvocation{"vault_refresh", SecretString(), "main",
                                           std::make_shared<DroppingResolver>()});
      call->reject_error(error);
    }
    EXPECT_EQ(watch.found(), 0u);
  }
  wipe_string(error.message);
}

// A moved short string keeps all but its first byte in the inline buffer it was moved from.
TEST(ArgsHygiene, TheStackProbeSeesAShortStringLeftInItsInlineBuffer) {
  if (!kStackProbeWorks) GTEST_SKIP() << "no stack probe with AddressSanitizer";
  const std::string_view canary = make_short_canary();
  // Taken first: any call made between the two below would write over the frame being probed.
  const std::string_view needle = canary.substr(1);
  leave_in_inline_buffer(canary);
  EXPECT_TRUE(stack_below_holds(needle));
}

// The string read as the whole text: in an object, the reader's later calls would write over the
// frame where it was decoded, and hide a copy left there.
TEST(ArgsHygiene, AShortSecretStringLeavesNoCopyOnTheStack) {
  if (!kStackProbeWorks) GTEST_SKIP() << "no stack probe with AddressSanitizer";
  const std::string_view canary = make_short_canary();
  const std::string_view needle = canary.substr(1);
  SecretString args;
  args.append(R"(")");
  args.append(canary);
  args.append(R"(")");
  const ArgsJson value = read_args_json(args.view());
  EXPECT_FALSE(stack_below_holds(needle));
  ASSERT_TRUE(value.is_string());
  const auto& password = value.get_ref<const WipedString&>();
  EXPECT_EQ(std::string_view(password.data(), password.size()), canary);
}

}  // namespace
}  // namespace brisko::app

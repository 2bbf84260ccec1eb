// The pages send the master password and the API client secret as command arguments. This binary
// replaces the global allocator so that every block, when it is released, is searched for a
// canary secret first: reading the arguments, well-formed or not, must leave none behind.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "app/dispatch/command_call.hpp"
#include "shell/headless/headless_shell.hpp"

namespace {

// The canary lives outside the heap, so looking for it makes no copy that could be found.
char g_canary[32] = {};
std::size_t g_canary_size = 0;
std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_found{0};

// Each block carries its size in front of it, so a release knows how much to search. Blocks are
// zeroed when handed out, so a canary found was written during the block's own life.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) noexcept {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  std::memset(static_cast<char*>(block) + kHeader, 0, size);
  return static_cast<char*>(block) + kHeader;
}

void release(void* user) noexcept {
  if (user == nullptr) return;
  char* const block = static_cast<char*>(user) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (g_armed.load(std::memory_order_relaxed) && g_canary_size != 0 &&
      ::memmem(user, size, g_canary, g_canary_size) != nullptr) {
    g_found.fetch_add(1);
  }
  std::memset(user, 0, size);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace brisko::app {
namespace {

class DroppingResolver final : public platform::CommandResolver {
 public:
  void resolve(SecretString /*reply_json*/) override {}
  void reject(SecretString /*rejection_json*/) override {}
};

TEST(ArgsHygiene, TheSearchFindsACanaryInAReleasedBlock) {
  std::memcpy(g_canary, "mp-canary-", 10);
  std::memcpy(g_canary + 10, "Vq8Lr2Zt", 8);
  g_canary_size = 18;
  g_found = 0;
  g_armed = true;
  {
    std::string copy;
    copy.reserve(64);
    copy.append(g_canary, g_canary_size);
  }
  g_armed = false;
  EXPECT_EQ(g_found, 1u);
}

TEST(ArgsHygiene, ReadingArgumentsLeavesNoSecretInFreedMemory) {
  std::memcpy(g_canary, "mp-canary-", 10);
  std::memcpy(g_canary + 10, "Vq8Lr2Zt", 8);
  g_canary_size = 18;
  const std::string_view canary(g_canary, g_canary_size);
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
    g_found = 0;
    g_armed = true;
    {
      auto call = std::make_shared<CommandCall>(
          app, platform::CommandInvocation{"bw_unlock", std::move(args), "main",
                                           std::make_shared<DroppingResolver>()});
      auto password = call->arg<SecretString>("password");
      if (password) {
        EXPECT_NE(password->view().find(canary), std::string_view::npos);
      }
    }
    g_armed = false;
    EXPECT_EQ(g_found, 0u) << head;
  }
}

}  // namespace
}  // namespace brisko::app

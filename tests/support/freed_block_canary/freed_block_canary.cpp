/*
 * Replaces the global allocation functions of the test binary with ones that zero each block when
 * it is handed out and again, with secure_zero, over its whole usable size when it is released.
 * Every release first goes through release(), which searches the block for the armed canaries and,
 * if it is the watched block, copies its bytes before wiping it. CanaryWatch, ReleasedBlockWatch
 * and FailingAllocation share no members; they only set the namespace-scope globals that
 * allocate() and release() read. The canary texts and the watched bytes live in static arrays, so
 * inspecting a block never allocates and never leaves a copy on the heap.
 */
#include "freed_block_canary/freed_block_canary.hpp"

#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/secret_string.hpp"

namespace brisko::testing {
namespace {

// The whole usable size is searched and zeroed, not just what was asked for: bytes past the
// request are the block's too, and a stale secret there would be found later by mistake.
std::size_t usable_size(void* block) noexcept {
#ifdef _WIN32
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

// A fixed 64-byte slot and its length; a size of 0 marks a free slot, which holds_canary skips.
struct Canary {
  std::array<char, 64> text{};
  std::size_t size = 0;
};
constexpr std::size_t kMaxCanaries = 8;
std::array<Canary, kMaxCanaries> g_canaries;
// Set with release order only after the slots are filled, and read with acquire order in
// release(), so a thread that sees true also sees the complete canary texts.
std::atomic<bool> g_canaries_armed{false};
std::atomic<std::size_t> g_found{0};
std::atomic<std::size_t> g_last_found_size{0};

std::atomic<const void*> g_watched_block{nullptr};
// A plain variable, written in start() before the block pointer is published with release order,
// so release() reads a size that belongs to the block it matched.
std::size_t g_watched_size = 0;
std::array<unsigned char, ReleasedBlockWatch::kMaxBytes> g_watched_bytes{};
std::atomic<bool> g_watched_released{false};

// Allocations left before the one that fails; -1 while none is armed on this thread.
thread_local long g_allocations_left = -1;

// Searches every byte of the block, so a canary is found at any offset, including in the bytes
// past the requested size.
bool holds_canary(const void* block, std::size_t size) noexcept {
  const std::string_view bytes(static_cast<const char*>(block), size);
  for (const Canary& canary : g_canaries) {
    if (canary.size != 0 &&
        bytes.find(std::string_view(canary.text.data(), canary.size)) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

void* allocate(std::size_t size) noexcept {
  // Countdown example: FailingAllocation(2) sets 2; the next two allocations lower it to 1 and
  // then 0, the third sees 0, resets to -1 and returns null, so exactly one allocation fails.
  if (g_allocations_left == 0) {
    g_allocations_left = -1;
    return nullptr;
  }
  if (g_allocations_left > 0) --g_allocations_left;
  // A request for 0 bytes asks malloc for 1, so a null from malloc(0) is not taken for a failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) std::memset(block, 0, usable_size(block));
  return block;
}

void* allocate_or_throw(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  const std::size_t size = usable_size(block);
  // The search has to come before secure_zero below, which wipes what it would look for.
  if (g_canaries_armed.load(std::memory_order_acquire) && holds_canary(block, size)) {
    g_found.fetch_add(1);
    g_last_found_size.store(size);
  }
  // Clearing the pointer after the copy means only the first release of that address is copied;
  // the flag is published with release order after the copy so that bytes() reads the copied
  // bytes.
  if (block == g_watched_block.load(std::memory_order_acquire)) {
    std::memcpy(g_watched_bytes.data(), block, g_watched_size);
    g_watched_block.store(nullptr);
    g_watched_released.store(true, std::memory_order_release);
  }
  secure_zero(block, size);
  std::free(block);
}

}  // namespace

CanaryWatch::CanaryWatch(std::initializer_list<std::string_view> canaries) {
  // A second live watch, more than 8 canaries, or a canary longer than 64 bytes aborts the test
  // binary; slots are filled from the start and the rest keep size 0.
  if (g_canaries_armed.load() || canaries.size() > kMaxCanaries) std::abort();
  std::size_t index = 0;
  for (const std::string_view canary : canaries) {
    Canary& slot = g_canaries[index++];
    if (canary.size() > slot.text.size()) std::abort();
    std::memcpy(slot.text.data(), canary.data(), canary.size());
    slot.size = canary.size();
  }
  // Counters are reset before arming, so found() counts only releases seen by this watch.
  g_found.store(0);
  g_last_found_size.store(0);
  g_canaries_armed.store(true, std::memory_order_release);
}

CanaryWatch::~CanaryWatch() {
  // Disarming before the slots are wiped keeps release() from searching half-cleared texts.
  g_canaries_armed.store(false);
  for (Canary& slot : g_canaries) {
    secure_zero(slot.text.data(), slot.text.size());
    slot.size = 0;
  }
}

std::size_t CanaryWatch::found() const noexcept { return g_found.load(); }
std::size_t CanaryWatch::last_found_size() const noexcept { return g_last_found_size.load(); }

void ReleasedBlockWatch::start(const void* block, std::size_t size) {
  if (size > kMaxBytes) std::abort();
  // Clearing the pointer first keeps a concurrent release from matching the old block while the
  // new size is being set.
  g_watched_block.store(nullptr);
  g_watched_size = size;
  g_watched_released.store(false);
  g_watched_block.store(block, std::memory_order_release);
}

ReleasedBlockWatch::~ReleasedBlockWatch() {
  g_watched_block.store(nullptr);
  g_watched_released.store(false);
}

bool ReleasedBlockWatch::released() const noexcept {
  return g_watched_released.load(std::memory_order_acquire);
}

std::span<const unsigned char> ReleasedBlockWatch::bytes() const noexcept {
  if (!released()) return {};
  return {g_watched_bytes.data(), g_watched_size};
}

// g_allocations_left is thread_local, so only allocations made on the constructing thread count
// down.
FailingAllocation::FailingAllocation(long allocations_before) noexcept {
  g_allocations_left = allocations_before;
}

FailingAllocation::~FailingAllocation() { g_allocations_left = -1; }

}  // namespace brisko::testing

// The throwing forms turn a null from allocate() into std::bad_alloc; the nothrow forms below pass
// the null on.
void* operator new(std::size_t size) { return brisko::testing::allocate_or_throw(size); }
void* operator new[](std::size_t size) { return brisko::testing::allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return brisko::testing::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return brisko::testing::allocate(size);
}
// Each delete form goes through release(); the sized forms ignore the size given, since release()
// uses the usable size of the block.
void operator delete(void* block) noexcept { brisko::testing::release(block); }
void operator delete[](void* block) noexcept { brisko::testing::release(block); }
void operator delete(void* block, std::size_t) noexcept { brisko::testing::release(block); }
void operator delete[](void* block, std::size_t) noexcept { brisko::testing::release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  brisko::testing::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  brisko::testing::release(block);
}

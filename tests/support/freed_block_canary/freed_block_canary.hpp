#pragma once
// Linking brisko_freed_block_canary replaces the global allocation functions of the test binary
// (once per executable, so a binary links it and defines no operator new/delete of its own).
// Every block is zeroed when handed out and again when released, so whatever a released block
// holds was written during its own life, never left over from an earlier block. It can also make
// one allocation fail, to show what a failure part-way leaves behind.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace brisko::testing {

// While a CanaryWatch lives, every released block is searched for its canaries first. The
// canaries are copied outside the heap, so looking for them makes no copy that could be found.
// One watch at a time.
class CanaryWatch {
 public:
  explicit CanaryWatch(std::initializer_list<std::string_view> canaries);
  ~CanaryWatch();
  CanaryWatch(const CanaryWatch&) = delete;
  CanaryWatch& operator=(const CanaryWatch&) = delete;

  // Released blocks that held a canary since the watch began.
  [[nodiscard]] std::size_t found() const noexcept;
  // The size of the last such block, for diagnosis.
  [[nodiscard]] std::size_t last_found_size() const noexcept;
};

// Keeps a copy of one block's bytes (up to kMaxBytes) as they are the moment it is released.
// One watch at a time.
class ReleasedBlockWatch {
 public:
  static constexpr std::size_t kMaxBytes = 256;

  ReleasedBlockWatch() = default;
  ~ReleasedBlockWatch();
  ReleasedBlockWatch(const ReleasedBlockWatch&) = delete;
  ReleasedBlockWatch& operator=(const ReleasedBlockWatch&) = delete;

  // Watches `block` from now on, in place of any block watched before.
  void start(const void* block, std::size_t size);
  [[nodiscard]] bool released() const noexcept;
  // The bytes at release; empty while the block lives.
  [[nodiscard]] std::span<const unsigned char> bytes() const noexcept;
};

// While it lives, the allocation that comes after `allocations_before` more on the thread that
// made it fails, once: operator new throws std::bad_alloc, the nothrow forms return null. Other
// threads are served as usual. One at a time on a thread.
class FailingAllocation {
 public:
  explicit FailingAllocation(long allocations_before) noexcept;
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

}  // namespace brisko::testing

#include <cstring>

#include "core/secret_string.hpp"

namespace brisko {

void secure_zero(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The barrier may read the block through `data`, so the compiler cannot drop the memset as a
  // dead store (explicit_bzero works the same way); memset itself wipes a raw `bw` listing of
  // megabytes many times faster than a volatile byte loop.
  asm volatile("" : : "r"(data) : "memory");
}

}  // namespace brisko

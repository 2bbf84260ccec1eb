#include <windows.h>

#include "core/secret_string.hpp"

namespace brisko {

// SecureZeroMemory writes through a volatile pointer (rep stosb on x64), so the optimiser cannot
// drop the wipe of a block that is about to be freed.
void secure_zero(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  ::SecureZeroMemory(data, size);
}

}  // namespace brisko

#pragma once

// What every fuzz target shares: a check that stops the run with the place that failed, and a
// reader that splits one fuzz input into the few values a target needs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

namespace brisko::fuzz {

class InputSplitter {
 public:
  InputSplitter(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // Up to eight bytes as a big-endian number (fewer when the input runs out).
  std::uint64_t take_u64() noexcept {
    std::uint64_t value = 0;
    for (int i = 0; i < 8 && !rest_.empty(); ++i) {
      value = (value << 8U) | static_cast<unsigned char>(rest_.front());
      rest_.remove_prefix(1);
    }
    return value;
  }

  std::uint8_t take_byte() noexcept {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  // The text up to the next `separator` (consumed), or all that is left.
  std::string_view take_until(char separator) noexcept {
    const auto at = rest_.find(separator);
    const std::string_view part = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return part;
  }

  [[nodiscard]] bool empty() const noexcept { return rest_.empty(); }
  [[nodiscard]] std::string_view rest() const noexcept { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace brisko::fuzz

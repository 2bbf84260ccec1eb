#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/process_spawner.hpp"

namespace brisko::platform::windows {

// A child's environment as CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT: NAME=VALUE
// entries sorted by name without regard to case, each name once (a later entry replaces an
// earlier one that differs only in case: Windows sees one variable), then the terminating empty
// entry. Values can be secrets (BW_SESSION), so the block is allocated once at its final size,
// each value converted straight into it, and it is wiped when it goes: a text grown entry by entry
// would leave copies in every block it outgrew.
class EnvironmentBlock {
 public:
  // The block of `environment`, or the text of why a variable cannot be passed.
  static Result<EnvironmentBlock, std::string> build(const std::vector<ChildEnvVar>& environment);

  EnvironmentBlock(EnvironmentBlock&& other) noexcept = default;
  EnvironmentBlock& operator=(EnvironmentBlock&& other) = delete;
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
  ~EnvironmentBlock();

  [[nodiscard]] wchar_t* data() const noexcept { return text_.get(); }
  // In UTF-16 units, both terminating NULs included.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  EnvironmentBlock(std::unique_ptr<wchar_t[]> text, std::size_t size) noexcept;

  std::unique_ptr<wchar_t[]> text_;
  std::size_t size_ = 0;
};

}  // namespace brisko::platform::windows

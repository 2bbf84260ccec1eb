// Hotkey texts: the rule every saved or recorded text must meet, and the X11 accelerator parser
// the desktop grabs keys with. Both read the same modifier names, so wherever the parser accepts
// a text (one key, every other part a modifier), the rule holds exactly when there are at least
// two modifier parts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/hotkey/hotkey_registration.hpp"
#include "fuzz_support.hpp"
#include "shell/accelerator/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rule = brisko::validate_hotkey(text);
  if (!rule.ok()) FUZZ_CHECK(rule.error() == brisko::HOTKEY_RULE_ERROR);

  const auto accelerator = brisko::shell::parse_accelerator(text);
  if (!accelerator.ok()) {
    FUZZ_CHECK(!accelerator.error().empty());
    return 0;
  }
  FUZZ_CHECK(!accelerator->keysym.empty());
  FUZZ_CHECK((accelerator->modifiers & ~0x0FU) == 0);
  const auto parts = static_cast<std::size_t>(std::count(text.begin(), text.end(), '+')) + 1;
  FUZZ_CHECK(rule.ok() == (parts - 1 >= 2));
  return 0;
}

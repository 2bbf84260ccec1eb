#pragma once

// Hotkey texts such as "Alt+Shift+P" or "CommandOrControl+Shift+P", parsed into modifiers and one
// key named as an X keysym. No X types here, so the rules are testable without a display.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brisko::shell {

enum Modifier : std::uint8_t {
  kModShift = 1U << 0U,
  kModControl = 1U << 1U,
  kModAlt = 1U << 2U,
  kModSuper = 1U << 3U,
};

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier bits
  std::string keysym;          // X keysym name, e.g. "p", "F5", "space"
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifier names are matched without regard to ASCII case: Shift; Ctrl, Control, CommandOrControl
// and CmdOrCtrl (the Control key here); Alt and Option; Super, Meta, Cmd and Command (the Super
// key). Exactly one other token names the key.
Result<Accelerator, std::string> parse_accelerator(std::string_view text);

}  // namespace brisko::shell

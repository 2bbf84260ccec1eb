/*
 * Builds the desktop portal's trigger text from a parsed hotkey, and judges a desktop's
 * description of a binding by parsing it, not by comparing spellings.
 */
#include "shell/gtk/shortcut_trigger.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"

namespace brisko::shell::gtk {

std::string shortcut_trigger(const Accelerator& accelerator) {
  static constexpr std::array<std::pair<Modifier, std::string_view>, 4> kNames = {{
      {kModControl, "CTRL"},
      {kModAlt, "ALT"},
      {kModShift, "SHIFT"},
      {kModSuper, "LOGO"},
  }};
  std::string trigger;
  // Modifiers follow the table's order, not the user's: Shift with Alt and keysym p gives
  // "ALT+SHIFT+p".
  for (const auto& [bit, name] : kNames) {
    if ((accelerator.modifiers & bit) == 0) continue;
    trigger += name;
    trigger += '+';
  }
  return trigger + accelerator.keysym;
}

std::optional<std::string> other_trigger(std::string_view description, const Accelerator& asked) {
  const std::string_view trimmed = trim_unicode(description);
  if (trimmed.empty()) return std::nullopt;
  const auto bound = parse_accelerator(trimmed);
  // An unparsable description and an equal combination alike leave the asked text standing.
  if (!bound.ok() || *bound == asked) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace brisko::shell::gtk

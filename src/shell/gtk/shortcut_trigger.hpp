#pragma once

// A hotkey in the notation that the desktop portal's global shortcuts take as the preferred
// trigger: the modifiers CTRL, ALT, SHIFT and LOGO, then the key's keysym name, joined by "+" (for
// example "ALT+SHIFT+p").

#include <optional>
#include <string>
#include <string_view>

#include "shell/accelerator/accelerator.hpp"

namespace brisko::shell::gtk {

std::string shortcut_trigger(const Accelerator& accelerator);

// The hotkey text to show for the trigger a desktop describes as bound, when it bound another
// combination than the one asked for: the description itself, when it reads as a hotkey text (KDE
// writes "Meta+Shift+P"). None when it names the same combination, in whatever spelling, or does
// not read as a hotkey; the text that was asked for then stands.
std::optional<std::string> other_trigger(std::string_view description, const Accelerator& asked);

}  // namespace brisko::shell::gtk

#pragma once

// The bridge's six page scripts (page/*.js), embedded at build time. Each page gets them as
// start-up scripts of its main frame, in this order: the core interface, then the launch-at-login,
// clipboard, global-hotkey, notification and URL-opener plugins.

#include <cstdint>
#include <span>

namespace brisko::shell::bridge::page_scripts {

std::span<const std::uint8_t> core_js();
std::span<const std::uint8_t> autostart_js();
std::span<const std::uint8_t> clipboard_js();
std::span<const std::uint8_t> global_shortcut_js();
std::span<const std::uint8_t> notification_js();
std::span<const std::uint8_t> opener_js();

}  // namespace brisko::shell::bridge::page_scripts

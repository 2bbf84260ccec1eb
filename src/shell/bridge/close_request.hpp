#pragma once

// What both desktop backends do when the user asks to close a window.

#include <string>

#include "platform/shell.hpp"

namespace brisko::shell::bridge {

class PageBridge;

// True keeps the window. The core's window-event listener may refuse the close; else a page with
// a close hook ("window:close-requested") decides itself, and destroys its window through its own
// operation when it lets the close go ahead. Main thread.
bool keeps_window_on_close(const platform::WindowEventListener& listener, PageBridge* bridge,
                           const std::string& label);

}  // namespace brisko::shell::bridge

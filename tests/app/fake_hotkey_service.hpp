#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace brisko::testing {

// A global hotkey service that holds registrations in memory and refuses the texts it is told
// to, as when another program holds them. Every call is logged in order.
class FakeHotkeyService : public platform::HotkeyService {
 public:
  std::set<std::string> refused;
  std::vector<std::string> calls;  // "register <text>" or "unregister <text>"

  platform::ShellStatus register_hotkey(const std::string& text,
                                        platform::HotkeyHandler handler) override {
    calls.push_back("register " + text);
    if (refused.count(text) != 0 || handlers_.count(text) != 0) {
      return Failure{std::string("hotkey refused: ") + text};
    }
    handlers_[text] = std::move(handler);
    return Done{};
  }

  platform::ShellStatus unregister_hotkey(const std::string& text) override {
    calls.push_back("unregister " + text);
    if (handlers_.erase(text) == 0) return Failure{std::string("not registered: ") + text};
    return Done{};
  }

  [[nodiscard]] std::vector<std::string> registered() const {
    std::vector<std::string> texts;
    for (const auto& [text, handler] : handlers_) texts.push_back(text);
    return texts;
  }

  // The user presses and releases a registered combination; false when none is registered.
  bool press(const std::string& text) {
    const auto found = handlers_.find(text);
    if (found == handlers_.end()) return false;
    found->second(text, platform::HotkeyEventState::kPressed);
    found->second(text, platform::HotkeyEventState::kReleased);
    return true;
  }

 private:
  std::map<std::string, platform::HotkeyHandler> handlers_;
};

}  // namespace brisko::testing

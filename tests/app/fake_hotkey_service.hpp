#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace brisko::testing {

// A global hotkey service that holds registrations in memory and refuses the texts it is told
// to, as when another program holds them, and binds other triggers for the texts it is told to,
// as a Wayland desktop may. Every call is logged in order.
class FakeHotkeyService : public platform::HotkeyService {
 public:
  std::set<std::string> refused;
  std::map<std::string, std::string> rebound;  // asked-for text -> the trigger bound instead
  std::vector<std::string> calls;              // "register <text>" or "unregister <text>"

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
    for (const auto& [asked, bound] : rebound) {
      if (bound == text && handlers_.erase(asked) != 0) return Done{};
    }
    if (handlers_.erase(text) == 0) return Failure{std::string("not registered: ") + text};
    return Done{};
  }

  std::optional<std::string> bound_trigger(const std::string& text) override {
    const auto found = rebound.find(text);
    if (found == rebound.end() || handlers_.count(text) == 0) return std::nullopt;
    return found->second;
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

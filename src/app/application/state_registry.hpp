#pragma once

// The application's state containers, one per type, living as long as the application. Commands
// ask for them by type; the names below are how the dispatcher's rejection names a missing one.

#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "app/app_flags.hpp"
#include "app/hotkey/hotkey_state.hpp"
#include "app/preferences/user_preferences.hpp"
#include "session/auth_state.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko::app {

// How the dispatcher names each container in its rejection for a missing one.
template <typename T>
inline constexpr std::string_view state_key = "";
template <>
inline constexpr std::string_view state_key<SessionState> = "sessionState";
template <>
inline constexpr std::string_view state_key<VaultState> = "vaultState";
template <>
inline constexpr std::string_view state_key<AuthSnapshotState> = "authSnapshotState";
template <>
inline constexpr std::string_view state_key<PreferencesState> = "preferences";
template <>
inline constexpr std::string_view state_key<HotkeyState> = "hotkeyState";
template <>
inline constexpr std::string_view state_key<AppFlagsState> = "flags";

class StateRegistry {
 public:
  // False, keeping the present one, when a container of this type is registered already.
  template <typename T>
  bool add(std::unique_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)))
        .second;
  }

  // The registered container, or null. Containers are never removed, so the pointer stays valid.
  template <typename T>
  [[nodiscard]] T* find() const {
    std::lock_guard lock(mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace brisko::app

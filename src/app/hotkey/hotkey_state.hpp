#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brisko {

inline constexpr std::string_view DEFAULT_HOTKEY = "Alt+Shift+P";
inline constexpr std::string_view SECOND_DEFAULT_HOTKEY = "CommandOrControl+Shift+P";
inline constexpr std::size_t MAX_ENDED_SESSIONS = 16;

// Which global hotkey the program holds and the recording session in progress. The hotkey lock
// is held only while these fields are read or changed, never across a registration.
struct HotkeyState {
  std::mutex mutex;
  // Ids of ended recording sessions, oldest first, no two equal, at most MAX_ENDED_SESSIONS.
  std::deque<std::string> ended_sessions;
  // The exact text registered; kept while a recording has withdrawn the registration.
  std::optional<std::string> current_hotkey;
  std::optional<std::string> recording_session_id;
};

// Records a recording session id as ended. The caller holds the hotkey lock.
void remember_ended_session(HotkeyState& state, const std::string& session_id);

// True when `session_id` is among the ended sessions. The caller holds the hotkey lock.
bool is_ended_session(const HotkeyState& state, std::string_view session_id);

// Replaces current_hotkey under the hotkey lock.
void set_current_hotkey(HotkeyState& state, std::optional<std::string> hotkey);

// A copy of current_hotkey, taken under the hotkey lock.
std::optional<std::string> current_hotkey(HotkeyState& state);

}  // namespace brisko

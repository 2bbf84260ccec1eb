/*
 * Keeps a bounded record of ended recording sessions with no duplicates, and reads and replaces
 * the current hotkey under the hotkey mutex.
 */
#include "app/hotkey/hotkey_state.hpp"

#include <algorithm>

namespace brisko {

bool is_ended_session(const HotkeyState& state, std::string_view session_id) {
  return std::find(state.ended_sessions.begin(), state.ended_sessions.end(), session_id) !=
         state.ended_sessions.end();
}

// A repeated id is not moved to the back. Adding a seventeenth distinct id evicts the oldest one,
// since MAX_ENDED_SESSIONS is 16.
void remember_ended_session(HotkeyState& state, const std::string& session_id) {
  if (is_ended_session(state, session_id)) return;
  state.ended_sessions.push_back(session_id);
  while (state.ended_sessions.size() > MAX_ENDED_SESSIONS) state.ended_sessions.pop_front();
}

void set_current_hotkey(HotkeyState& state, std::optional<std::string> hotkey) {
  std::lock_guard lock(state.mutex);
  state.current_hotkey = std::move(hotkey);
}

std::optional<std::string> current_hotkey(HotkeyState& state) {
  std::lock_guard lock(state.mutex);
  return state.current_hotkey;
}

}  // namespace brisko

#pragma once

// Recording a new global hotkey from the settings window: start, commit or cancel a session, go
// back to the default, and end a session when the settings window closes. While a session is
// active the program's hotkey is withdrawn. Every rejection is a plain text for the page.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/hotkey/hotkey_state.hpp"
#include "app/preferences/user_preferences.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

namespace brisko {

inline constexpr std::string_view HOTKEY_IN_PROGRESS_ERROR =
    "Hotkey recording is already in progress.";
inline constexpr std::string_view HOTKEY_EMPTY_ERROR = "Hotkey cannot be empty.";
inline constexpr std::string_view HOTKEY_SESSION_ENDED_ERROR = "Recording session ended.";
inline constexpr std::string_view HOTKEY_UNAVAILABLE_ERROR =
    "This hotkey is unavailable. Try a different key combination.";
inline constexpr std::string_view DEFAULT_HOTKEY_UNAVAILABLE_ERROR =
    "Default hotkey is unavailable. Try a different key combination.";
inline constexpr std::string_view HOTKEY_SAVE_ERROR_PREFIX = "Failed to save hotkey preference: ";

struct StartRecording {
  std::string session_id;
  friend bool operator==(const StartRecording&, const StartRecording&) = default;
};
struct CancelRecording {
  std::string session_id;
  friend bool operator==(const CancelRecording&, const CancelRecording&) = default;
};
struct CommitRecording {
  std::string session_id;
  std::string shortcut;
  friend bool operator==(const CommitRecording&, const CommitRecording&) = default;
};
using HotkeyWorkflowAction = std::variant<StartRecording, CancelRecording, CommitRecording>;

// The "action" argument: {"kind": "startRecording" | "cancelRecording" | "commitRecording",
// "sessionId": .., "shortcut": ..} (other members ignored) or the same as an array [kind, fields in
// order]. On failure, the reason text for the dispatcher's invalid-argument rejection.
Result<HotkeyWorkflowAction, std::string> decode_hotkey_workflow_action(
    const nlohmann::json& value);

struct HotkeyWorkflowResponse {
  bool recording = false;
  std::optional<std::string> session_id;
  std::optional<std::string> hotkey;
  friend bool operator==(const HotkeyWorkflowResponse&, const HotkeyWorkflowResponse&) = default;
};

// {"recording","sessionId","hotkey"}
nlohmann::ordered_json to_json(const HotkeyWorkflowResponse& response);

using HotkeyWorkflowResult = Result<HotkeyWorkflowResponse, std::string>;

// `handler` is what a press of a registered hotkey runs (the overlay toggle).
HotkeyWorkflowResult settings_hotkey_workflow(PreferencesState& preferences, HotkeyState& hotkeys,
                                              platform::HotkeyService& service,
                                              const platform::HotkeyHandler& handler,
                                              const HotkeyWorkflowAction& action);

HotkeyWorkflowResult settings_reset_hotkey(PreferencesState& preferences, HotkeyState& hotkeys,
                                           platform::HotkeyService& service,
                                           const platform::HotkeyHandler& handler);

// Stores `hotkey` as the preference and writes preferences.json (change rule with roll-back).
Status<std::string> save_hotkey_preference(PreferencesState& preferences, std::string hotkey);

// Registers `previous` with fallbacks and stores the outcome as current_hotkey.
void restore_previous_hotkey(HotkeyState& hotkeys, platform::HotkeyService& service,
                             const platform::HotkeyHandler& handler,
                             std::optional<std::string> previous);

// restore_previous_hotkey, then HOTKEY_UNAVAILABLE_ERROR as the text to reject with.
std::string restore_hotkey_after_register_failure(HotkeyState& hotkeys,
                                                  platform::HotkeyService& service,
                                                  const platform::HotkeyHandler& handler,
                                                  std::optional<std::string> previous);

// For the window-event handler when "settings" is closing or destroyed: ends an active recording
// like a cancel of its id (the withdrawn hotkey comes back with fallbacks). Nothing when idle.
void end_recording_on_settings_close(HotkeyState& hotkeys, platform::HotkeyService& service,
                                     const platform::HotkeyHandler& handler);

}  // namespace brisko

/*
 * Runs the settings page's hotkey recording. Starting a session withdraws the registered hotkey so
 * its keys reach the page, and committing validates, registers and saves the new text. Cancelling,
 * or closing the window, restores the withdrawn hotkey, and reset returns to the defaults. Each
 * step copies what it needs from HotkeyState under the mutex and releases it before any service
 * call, since the helpers it then calls lock it again. Ids are remembered as ended, so late
 * messages for a finished session get an idle answer or a rejection instead of reopening it.
 */
#include "app/hotkey/hotkey_workflow.hpp"

#include <mutex>
#include <type_traits>

#include "app/hotkey/hotkey_registration.hpp"
#include "app/preferences/preferences_store.hpp"
#include "core/text.hpp"

namespace brisko {
namespace {

Failure<std::string> reject(std::string_view text) { return Failure{std::string(text)}; }

// Registers `hotkey` (or a fallback) and records the outcome as current_hotkey.
std::optional<std::string> register_and_record(HotkeyState& hotkeys,
                                               platform::HotkeyService& service,
                                               const platform::HotkeyHandler& handler,
                                               std::optional<std::string> hotkey) {
  std::optional<std::string> outcome =
      register_hotkey_with_fallbacks(service, std::move(hotkey), handler);
  // Stores nullopt too, so current_hotkey is cleared when no candidate could be registered.
  set_current_hotkey(hotkeys, outcome);
  return outcome;
}

HotkeyWorkflowResponse idle(std::optional<std::string> hotkey) {
  return HotkeyWorkflowResponse{false, std::nullopt, std::move(hotkey)};
}

HotkeyWorkflowResult start_recording(HotkeyState& hotkeys, platform::HotkeyService& service,
                                     const std::string& id) {
  std::optional<std::string> withdrawn;
  {
    std::lock_guard lock(hotkeys.mutex);
    // An id that was cancelled or committed earlier answers idle instead of starting again, so a
    // start that arrives after its cancel does not withdraw the hotkey.
    if (is_ended_session(hotkeys, id)) return idle(hotkeys.current_hotkey);
    if (hotkeys.recording_session_id) {
      // A repeated start with the active id answers as recording and changes nothing.
      if (*hotkeys.recording_session_id != id) return reject(HOTKEY_IN_PROGRESS_ERROR);
      return HotkeyWorkflowResponse{true, id, hotkeys.current_hotkey};
    }
    hotkeys.recording_session_id = id;
    // current_hotkey stays set while the hotkey is withdrawn, so cancel knows what to register
    // again.
    withdrawn = hotkeys.current_hotkey;
  }
  // While recording, pressing the old combination must reach the page, not toggle the overlay.
  if (withdrawn) (void)service.unregister_hotkey(*withdrawn);
  return HotkeyWorkflowResponse{true, id, std::move(withdrawn)};
}

HotkeyWorkflowResult commit_recording(PreferencesState& preferences, HotkeyState& hotkeys,
                                      platform::HotkeyService& service,
                                      const platform::HotkeyHandler& handler,
                                      const CommitRecording& commit) {
  // Rejected texts leave the session active so the page can record again under the same id.
  const std::string text(trim_unicode(commit.shortcut));
  if (text.empty()) return reject(HOTKEY_EMPTY_ERROR);
  if (auto valid = validate_hotkey(text); !valid.ok()) return Failure{std::move(valid.error())};

  std::optional<std::string> previous;
  {
    std::lock_guard lock(hotkeys.mutex);
    // With no active session the optional is empty and never equals the id, so this also rejects
    // commits made outside a recording.
    if (hotkeys.recording_session_id != commit.session_id) {
      return reject(HOTKEY_SESSION_ENDED_ERROR);
    }
    // The session ends before registration, so a failed register or save still ends it, and the
    // page must start a new session to try again.
    remember_ended_session(hotkeys, commit.session_id);
    hotkeys.recording_session_id.reset();
    previous = hotkeys.current_hotkey;
  }

  // On failure the previous hotkey is registered again, or a default when that fails, and the
  // answer is the unavailable error.
  if (!service.register_hotkey(text, handler).ok()) {
    return Failure{
        restore_hotkey_after_register_failure(hotkeys, service, handler, std::move(previous))};
  }
  if (auto saved = save_hotkey_preference(preferences, text); !saved.ok()) {
    // A hotkey that is not saved must not stay registered.
    (void)service.unregister_hotkey(text);
    restore_previous_hotkey(hotkeys, service, handler, std::move(previous));
    return Failure{std::string(HOTKEY_SAVE_ERROR_PREFIX) + saved.error()};
  }
  // The preference keeps what the user recorded; the state shows what the desktop bound.
  std::string held = service.bound_trigger(text).value_or(text);
  set_current_hotkey(hotkeys, held);
  return idle(std::move(held));
}

HotkeyWorkflowResult cancel_recording(HotkeyState& hotkeys, platform::HotkeyService& service,
                                      const platform::HotkeyHandler& handler,
                                      const std::string& id) {
  bool ended_now = false;
  std::optional<std::string> current;
  std::optional<std::string> active;
  {
    std::lock_guard lock(hotkeys.mutex);
    // Marks the id ended even when it is not the active session, so a later start with it stays
    // idle.
    remember_ended_session(hotkeys, id);
    if (hotkeys.recording_session_id == id) {
      hotkeys.recording_session_id.reset();
      ended_now = true;
    }
    current = hotkeys.current_hotkey;
    active = hotkeys.recording_session_id;
  }
  // Registers the hotkey withdrawn at start again, falling back to the defaults if it can no
  // longer be bound.
  if (ended_now) return idle(register_and_record(hotkeys, service, handler, std::move(current)));
  const bool recording = active.has_value();
  // Cancelling some other id leaves any active session running and reports it.
  return HotkeyWorkflowResponse{recording, std::move(active), std::move(current)};
}

}  // namespace

// The final branch handles the remaining alternative, CancelRecording.
HotkeyWorkflowResult settings_hotkey_workflow(PreferencesState& preferences, HotkeyState& hotkeys,
                                              platform::HotkeyService& service,
                                              const platform::HotkeyHandler& handler,
                                              const HotkeyWorkflowAction& action) {
  return std::visit(
      [&](const auto& step) -> HotkeyWorkflowResult {
        using Step = std::decay_t<decltype(step)>;
        if constexpr (std::is_same_v<Step, StartRecording>) {
          return start_recording(hotkeys, service, step.session_id);
        } else if constexpr (std::is_same_v<Step, CommitRecording>) {
          return commit_recording(preferences, hotkeys, service, handler, step);
        } else {
          return cancel_recording(hotkeys, service, handler, step.session_id);
        }
      },
      action);
}

HotkeyWorkflowResult settings_reset_hotkey(PreferencesState& preferences, HotkeyState& hotkeys,
                                           platform::HotkeyService& service,
                                           const platform::HotkeyHandler& handler) {
  std::optional<std::string> previous;
  {
    std::lock_guard lock(hotkeys.mutex);
    // Reset ends any active session, so a later commit for that session is rejected.
    if (hotkeys.recording_session_id) {
      remember_ended_session(hotkeys, *hotkeys.recording_session_id);
      hotkeys.recording_session_id.reset();
    }
    previous = hotkeys.current_hotkey;
  }
  // The result is ignored because a recording may already have withdrawn this hotkey.
  if (previous) (void)service.unregister_hotkey(*previous);

  // Passing DEFAULT_HOTKEY as preferred means the outcome may be SECOND_DEFAULT_HOTKEY when the
  // first cannot be bound, and that outcome is what gets saved.
  std::optional<std::string> outcome =
      register_hotkey_with_fallbacks(service, std::string(DEFAULT_HOTKEY), handler);
  if (!outcome) {
    restore_previous_hotkey(hotkeys, service, handler, std::move(previous));
    return reject(DEFAULT_HOTKEY_UNAVAILABLE_ERROR);
  }
  if (auto saved = save_hotkey_preference(preferences, *outcome); !saved.ok()) {
    (void)service.unregister_hotkey(*outcome);
    restore_previous_hotkey(hotkeys, service, handler, std::move(previous));
    return Failure{std::string(HOTKEY_SAVE_ERROR_PREFIX) + saved.error()};
  }
  set_current_hotkey(hotkeys, outcome);
  return idle(std::move(outcome));
}

Status<std::string> save_hotkey_preference(PreferencesState& preferences, std::string hotkey) {
  return change_preference(preferences, &UserPreferences::hotkey,
                           std::optional<std::string>(std::move(hotkey)));
}

// With no previous hotkey, register_hotkey_with_fallbacks still tries both defaults, so restoring
// can bind a hotkey that was not held before.
void restore_previous_hotkey(HotkeyState& hotkeys, platform::HotkeyService& service,
                             const platform::HotkeyHandler& handler,
                             std::optional<std::string> previous) {
  (void)register_and_record(hotkeys, service, handler, std::move(previous));
}

std::string restore_hotkey_after_register_failure(HotkeyState& hotkeys,
                                                  platform::HotkeyService& service,
                                                  const platform::HotkeyHandler& handler,
                                                  std::optional<std::string> previous) {
  restore_previous_hotkey(hotkeys, service, handler, std::move(previous));
  return std::string(HOTKEY_UNAVAILABLE_ERROR);
}

void end_recording_on_settings_close(HotkeyState& hotkeys, platform::HotkeyService& service,
                                     const platform::HotkeyHandler& handler) {
  std::optional<std::string> active;
  {
    // The id is copied and the lock released first, because cancel_recording takes the same
    // non-recursive mutex. If the session ends in between, the cancel only marks the id ended.
    std::lock_guard lock(hotkeys.mutex);
    active = hotkeys.recording_session_id;
  }
  // Closing the window cancels the page's session: its id ends and the hotkey comes back.
  if (active) (void)cancel_recording(hotkeys, service, handler, *active);
}

}  // namespace brisko

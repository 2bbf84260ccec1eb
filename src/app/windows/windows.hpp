#pragma once

// The three windows by label: "main" (the overlay, never destroyed while the program runs),
// "settings" and "terms" (destroyed when closed, built anew when next needed). Window operations
// that fail inside the overlay's show and hide paths are ignored: the overlay page copes with a
// window that did not move, and a later toggle tries again.

#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "core/result.hpp"
#include "manifest/app_manifest.hpp"
#include "platform/shell.hpp"

namespace brisko::app {

inline constexpr std::string_view kMainWindow = manifest::kMainWindowLabel;
inline constexpr std::string_view kSettingsWindow = manifest::kSettingsWindowLabel;
inline constexpr std::string_view kTermsWindow = manifest::kTermsWindowLabel;

inline constexpr std::string_view kOverlayShownEvent = "overlay-shown";
inline constexpr std::string_view kOverlayHiddenEvent = "overlay-hidden";
inline constexpr std::string_view kTermsWindowOpenedEvent = "terms-window-opened";

platform::WindowSettings settings_window_settings();
platform::WindowSettings terms_window_settings();

// Sends `event` with a null payload to every window; a failure to send is not the sender's.
void emit_null_event(platform::EventService& events, std::string_view event);

// Set focusable on, show, set focus; each step is tried whatever the one before gave.
void run_overlay_show_sequence(platform::WindowService& windows);

// The window "main", built with the overlay settings when it does not exist; or the build's text.
Status<std::string> get_or_create_overlay_window(App& app);

// Not focusable, hidden, "overlay-hidden". Nothing when "main" does not exist.
void hide_overlay(App& app);

// Shows the hidden overlay (sending "overlay-shown" and starting a status revalidation) or hides
// the visible one; the terms gate first.
void toggle_overlay_window(App& app);

// Command `show_main`: the show path of the toggle whether or not the overlay is visible.
void show_main(App& app);

// Shows and focuses the settings window, building it when needed; the terms gate first. Success
// without a window while the terms are not accepted. Errors are the platform's texts.
Status<std::string> show_settings_window(App& app);

// Shows and focuses the terms window, building it when needed, and sends "terms-window-opened".
Status<std::string> show_terms_window(App& app);

// The window-event listener: a close of "main" is refused and hides the overlay; the closing of
// "settings" ends a hotkey recording in progress.
void handle_window_event(App& app, const std::string& label, platform::WindowEventKind kind,
                         bool& refuse_close);

// The handler of every hotkey registration: a press toggles the overlay, a release does nothing.
void handle_hotkey_event(App& app, const std::string& hotkey, platform::HotkeyEventState event);

}  // namespace brisko::app

#include "app/windows/windows.hpp"

#include "app/hotkey/hotkey_workflow.hpp"
#include "app/terms/terms.hpp"
#include "commands/revalidation.hpp"
#include "commands/sign_in_commands.hpp"
#include "manifest/app_manifest.hpp"

namespace brisko::app {
namespace {

const std::string& main_label() {
  static const std::string label(kMainWindow);
  return label;
}

platform::WindowSettings framed_window(std::string_view label, std::string page, std::string title,
                                       int width, int height) {
  platform::WindowSettings settings;
  settings.label = std::string(label);
  settings.page = std::move(page);
  settings.title = std::move(title);
  settings.inner_width = width;
  settings.inner_height = height;
  settings.resizable = false;
  settings.decorations = true;
  settings.transparent = false;
  return settings;
}

// Until the terms are accepted, closing their window is a Disagree, whether or not the page in
// it is far enough along to say so itself: the window is kept, any stored acceptance cleared
// and the program ends. Once they are accepted the close goes on (to the page's close hook,
// when it has one).
void refuse_terms_close_unless_accepted(App& app, bool& refuse_close) {
  auto& preferences = app.state<PreferencesState>();
  if (terms_is_accepted(preferences, CURRENT_TERMS_VERSION)) {
    return;
  }
  refuse_close = true;
  static_cast<void>(terms_clear_acceptance(preferences));
  static_cast<void>(quit_app(app.state<SessionState>(), app.state<VaultState>(), app.shell()));
}

void start_revalidation(App& app) {
  platform::Shell& shell = app.shell();
  revalidate_session(RevalidationContext{app.state<SessionState>(), app.state<VaultState>(),
                                         app.state<AuthSnapshotState>(), shell, shell,
                                         shell.clock()});
}

// The show path shared by the toggle and `show_main`, once the gate has let it through.
void show_overlay(App& app) {
  if (!get_or_create_overlay_window(app)) {
    return;
  }
  run_overlay_show_sequence(app.shell());
  emit_null_event(app.shell(), kOverlayShownEvent);
  start_revalidation(app);
}

}  // namespace

platform::WindowSettings settings_window_settings() {
  return framed_window(kSettingsWindow, "settings.html", "Settings", 560, 430);
}

platform::WindowSettings terms_window_settings() {
  platform::WindowSettings settings =
      framed_window(kTermsWindow, "terms.html", "Terms & License", 560, 520);
  settings.always_on_top = true;
  settings.centered = true;
  return settings;
}

void emit_null_event(platform::EventService& events, std::string_view event) {
  static_cast<void>(events.emit_to_all(std::string(event), "null"));
}

void run_overlay_show_sequence(platform::WindowService& windows) {
  static_cast<void>(windows.set_focusable(main_label(), true));
  static_cast<void>(windows.show_window(main_label()));
  static_cast<void>(windows.focus_window(main_label()));
}

Status<std::string> get_or_create_overlay_window(App& app) {
  platform::Shell& shell = app.shell();
  if (shell.window_exists(main_label())) {
    return Done{};
  }
  // The same window the shell creates at start-up from the manifest.
  return shell.build_window(manifest::main_window_settings());
}

void hide_overlay(App& app) {
  platform::Shell& shell = app.shell();
  if (!shell.window_exists(main_label())) {
    return;
  }
  // A window that cannot take the focus is not activated by a stray click while hidden.
  static_cast<void>(shell.set_focusable(main_label(), false));
  static_cast<void>(shell.hide_window(main_label()));
  emit_null_event(shell, kOverlayHiddenEvent);
}

void toggle_overlay_window(App& app) {
  if (!ensure_terms_accepted(app)) {
    return;
  }
  if (!get_or_create_overlay_window(app)) {
    return;
  }
  auto visible = app.shell().is_visible(main_label());
  if (visible.ok() && visible.value()) {
    hide_overlay(app);
    return;
  }
  show_overlay(app);
}

void show_main(App& app) {
  if (!ensure_terms_accepted(app)) {
    return;
  }
  show_overlay(app);
}

Status<std::string> show_settings_window(App& app) {
  if (!ensure_terms_accepted(app)) {
    return Done{};
  }
  platform::Shell& shell = app.shell();
  const std::string label(kSettingsWindow);
  if (shell.window_exists(label)) {
    if (auto shown = shell.show_window(label); !shown) {
      return shown;
    }
    return shell.focus_window(label);
  }
  return shell.build_window(settings_window_settings());
}

Status<std::string> show_terms_window(App& app) {
  platform::Shell& shell = app.shell();
  const std::string label(kTermsWindow);
  if (shell.window_exists(label)) {
    if (auto sent = shell.emit_to_all(std::string(kTermsWindowOpenedEvent), "null"); !sent) {
      return sent;
    }
    if (auto shown = shell.show_window(label); !shown) {
      return shown;
    }
    return shell.focus_window(label);
  }
  if (auto built = shell.build_window(terms_window_settings()); !built) {
    return built;
  }
  return shell.emit_to_all(std::string(kTermsWindowOpenedEvent), "null");
}

void handle_window_event(App& app, const std::string& label, platform::WindowEventKind kind,
                         bool& refuse_close) {
  using platform::WindowEventKind;
  if (label == kMainWindow && kind == WindowEventKind::kCloseRequested) {
    refuse_close = true;  // the overlay lives as long as the program; closing it only hides it
    hide_overlay(app);
    return;
  }
  if (label == kTermsWindow && kind == WindowEventKind::kCloseRequested) {
    refuse_terms_close_unless_accepted(app, refuse_close);
    return;
  }
  if (label == kSettingsWindow &&
      (kind == WindowEventKind::kCloseRequested || kind == WindowEventKind::kDestroyed)) {
    end_recording_on_settings_close(app.state<HotkeyState>(), app.shell(), app.hotkey_handler());
  }
}

void handle_hotkey_event(App& app, const std::string& /*hotkey*/,
                         platform::HotkeyEventState event) {
  if (event == platform::HotkeyEventState::kPressed) {
    toggle_overlay_window(app);
  }
}

}  // namespace brisko::app

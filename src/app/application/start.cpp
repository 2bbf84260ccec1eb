/*
 * Assembles and starts the application. run registers four state containers on an App and installs
 * hooks that send page commands, set-up and window events to it. It then builds the platform
 * context on a large-stack thread and hands control to the shell's event loop. setup_app,
 * installed as the setup hook, adds the flags and preferences containers and then brings up the
 * tray, the saved hotkey and the terms gate. Failures before the loop are printed to standard
 * error and turned into exit codes.
 */
#include "app/application/start.hpp"

#include <cstdio>
#include <memory>
#include <utility>

#include "app/dispatch/dispatcher.hpp"
#include "app/hotkey/hotkey_registration.hpp"
#include "app/preferences/preferences_store.hpp"
#include "app/terms/terms.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/windows/windows.hpp"
#include "core/text.hpp"
#include "platform/stack_thread.hpp"

namespace brisko::app {
namespace {

// The %.*s form prints exactly message.size() bytes, since a string_view need not end in a null.
// The flush makes the line appear even when the process exits right after.
void report(std::string_view message) {
  std::fprintf(stderr, "brisko: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

// Registration while the application is being assembled: a second container of a type is a
// programming fault.
template <typename T>
bool register_new(App& app) {
  if (app.states().add(std::make_unique<T>())) {
    return true;
  }
  // The registry keeps the first container of the type, and the caller turns this into a start-up
  // failure.
  report("state container registered twice: " + std::string(state_key<T>));
  return false;
}

}  // namespace

std::optional<bool> parse_env_flag(const platform::EnvVar& variable) {
  if (!variable.value || !variable.valid_unicode) {
    return std::nullopt;
  }
  // For example " Yes " trims to "Yes" and lower-cases to "yes", giving true; "2" or an empty
  // value matches neither list and is unset.
  const std::string text = ascii_lowercase(trim_unicode(*variable.value));
  if (text == "1" || text == "true" || text == "yes" || text == "on") {
    return true;
  }
  if (text == "0" || text == "false" || text == "no" || text == "off") {
    return false;
  }
  return std::nullopt;
}

std::optional<bool> read_env_flag(const std::string& name) {
  return parse_env_flag(platform::read_env(name));
}

AppFlags read_app_flags() {
  AppFlags flags;
  // An unset or unrecognised value counts as false, so BRISKO_DEBUG=2 leaves debug off.
  flags.debug = read_env_flag("BRISKO_DEBUG").value_or(false);
  flags.pro_features = read_env_flag("BRISKO_PRO_FEATURES").value_or(false);
  flags.experimental = read_env_flag("BRISKO_EXPERIMENTAL").value_or(false);
  return flags;
}

Status<std::string> setup_app(App& app) {
  // A container already present stays: set-up keeps what was registered before it.
  app.states().add(std::make_unique<AppFlagsState>(AppFlagsState{read_app_flags()}));
  app.states().add(load_preferences(app.shell().folders()));
  // The tray's failure becomes set-up's own, and the hotkey and terms steps then never run.
  if (auto tray = create_tray_icon(app); !tray) {
    return tray;
  }
  register_saved_hotkey(app.state<PreferencesState>(), app.state<HotkeyState>(), app.shell(),
                        app.hotkey_handler());
  // The terms gate's outcome is discarded, so set-up reports success whatever it returns.
  static_cast<void>(ensure_terms_accepted(app));
  return Done{};
}

int run(platform::Shell& shell, const std::function<platform::AppContext()>& build_context) {
  // The hooks below capture app by reference. app lives on this frame until run returns, which is
  // only after the event loop has ended or start-up has failed.
  App app(shell);
  // Short-circuits at the first container already present, so the later ones are then not
  // registered.
  if (!register_new<SessionState>(app) || !register_new<VaultState>(app) ||
      !register_new<HotkeyState>(app) || !register_new<AuthSnapshotState>(app)) {
    return kStartupFailureExitCode;
  }

  platform::AppHooks hooks;
  hooks.command_handler = [&app](platform::CommandInvocation invocation) {
    return dispatch_command(app, std::move(invocation));
  };
  hooks.setup = [&app] { return setup_app(app); };
  hooks.window_event_listener = [&app](const std::string& label, platform::WindowEventKind kind,
                                       bool& refuse) {
    handle_window_event(app, label, kind, refuse);
  };

  // The context is built on a thread of its own with an 8 MiB stack reservation, so building it
  // never depends on how much stack the platform gave the main thread.
  std::optional<platform::AppContext> context;
  bool context_failed = false;
  auto thread = platform::run_on_thread_with_stack(kContextThreadStackBytes, [&] {
    try {
      context = build_context();
    } catch (...) {  // out of memory while building: the program cannot start
      context_failed = true;
    }
  });
  if (!thread) {
    report("unable to create thread with 8MiB stack");
    return kStartupFailureExitCode;
  }
  if (context_failed || !context) {
    report("the application context failed during creation");
    return kContextFailureExitCode;
  }

  app.set_tray_icon_png(context->tray_icon_png);
  if (auto built = shell.build_app(std::move(*context), std::move(hooks)); !built) {
    report("error while building the application: " + built.error());
    return kStartupFailureExitCode;
  }
  auto ended = shell.run_event_loop();
  if (!ended) {
    report("error while running the application: " + ended.error());
    return kStartupFailureExitCode;
  }
  return ended.value();
}

}  // namespace brisko::app

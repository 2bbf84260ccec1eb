#pragma once

// Start-up: `run` assembles the application and hands the main thread to the shell's event loop;
// `setup_app` runs once when the loop is ready.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "core/result.hpp"
#include "platform/environment.hpp"
#include "platform/shell.hpp"

namespace brisko::app {

inline constexpr int kContextFailureExitCode = 101;
// Every other fatal start-up failure (the application cannot be built, set-up failed).
inline constexpr int kStartupFailureExitCode = 1;
inline constexpr std::size_t kContextThreadStackBytes = std::size_t{8} * 1024 * 1024;

// "1", "true", "yes", "on" give true and "0", "false", "no", "off" false, after trimming Unicode
// white space and lower-casing ASCII letters; anything else, unset or not valid Unicode, is unset.
std::optional<bool> parse_env_flag(const platform::EnvVar& variable);
std::optional<bool> read_env_flag(const std::string& name);

// The three flags of BRISKO_DEBUG, BRISKO_PRO_FEATURES and BRISKO_EXPERIMENTAL, read in that order.
AppFlags read_app_flags();

// Flags, preferences, tray, hotkey and terms gate, in that order. Fails only when the tray cannot
// be created.
Status<std::string> setup_app(App& app);

// Registers the state containers, installs the hooks, builds the application context on a thread
// with an 8 MiB stack, builds the application and runs its event loop. Returns the exit code the
// loop ended with, or the code of a fatal start-up failure (its message on standard error).
int run(platform::Shell& shell, const std::function<platform::AppContext()>& build_context);

}  // namespace brisko::app

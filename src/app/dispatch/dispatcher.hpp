#pragma once

// Every page command arrives at dispatch_command: found by its exact name, its parameters
// obtained, its body run on the main thread or as a task, its one answer sent.

#include <span>
#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "core/result.hpp"
#include "platform/shell.hpp"

namespace brisko::app {

inline constexpr std::string_view kProductDisplayName = "Brisko";

// The names of the command set, as the pages send them.
std::span<const std::string_view> command_names();

// False, touching nothing, when `invocation.command` is not exactly one of command_names(); the
// shell then rejects with its own text. Otherwise the command answers, at once or when its task
// ends.
bool dispatch_command(App& app, platform::CommandInvocation invocation);

// Shows `message` without the white space around it as a desktop notification titled "Brisko";
// nothing for a blank message. The service's immediate error comes back.
Status<std::string> notify_system_error(platform::NotificationService& notifications,
                                        std::string_view message);

}  // namespace brisko::app

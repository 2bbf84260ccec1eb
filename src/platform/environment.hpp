#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/secret_string.hpp"

namespace brisko::platform {

// The process environment as the core reads it.
struct EnvVar {
  std::optional<std::string> value;  // none when unset
  bool valid_unicode = true;         // false when set but not valid UTF-8
};

// Reads one variable of this process's environment.
EnvVar read_env(const std::string& name);
// Every NAME=VALUE pair this process would hand to a child, in environment order. The values are
// secret text from the start: some (BW_PASSWORD, BW_SESSION) are secrets, and a short value in a
// plain string would be copied, unwiped, whenever the list grows.
std::vector<std::pair<std::string, SecretString>> inherited_environment();

// Keeps a variable that this process set for itself (for a library it hosts) out of what its
// children inherit: `inherited_environment` leaves it out, and so must every other way of
// starting a program. Called before any other thread starts, like the setenv it goes with.
void withhold_from_children(std::string name);
// The names withheld so, in the order they were given.
const std::vector<std::string>& withheld_from_children();
bool is_withheld_from_children(std::string_view name);

}  // namespace brisko::platform

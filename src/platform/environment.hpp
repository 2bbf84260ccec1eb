#pragma once

#include <array>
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

// The variables through which a user can hand `bw` a secret. Brisko gives `bw` its own session and
// credentials and passes these on to no program at all.
inline constexpr std::array<std::string_view, 4> kBwSecretVariables{
    "BW_SESSION", "BW_PASSWORD", "BW_CLIENTID", "BW_CLIENTSECRET"};
// Whether `name` is one of them, without regard to case: Windows reads bw_session as BW_SESSION.
bool is_bw_secret_variable(std::string_view name) noexcept;
// Takes those variables out of this process's own environment, their values zeroed where they
// stand first: the web engine's processes and a browser inherit the environment as it is, not the
// list `inherited_environment` makes. Called before any other thread starts, like setenv.
void drop_bw_secret_variables();

// Keeps a variable that this process set for itself (for a library it hosts) out of what its
// children inherit: `inherited_environment` leaves it out, and so must every other way of
// starting a program. Called before any other thread starts, like the setenv it goes with.
void withhold_from_children(std::string name);
// The names withheld so, in the order they were given.
const std::vector<std::string>& withheld_from_children();
bool is_withheld_from_children(std::string_view name);

}  // namespace brisko::platform

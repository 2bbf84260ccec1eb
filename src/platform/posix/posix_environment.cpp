#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "platform/environment.hpp"

extern char** environ;  // NOLINT: the process environment, declared by POSIX without a header

namespace brisko::platform {

EnvVar read_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): read-only use
  if (value == nullptr) return EnvVar{std::nullopt, true};
  std::string text(value);
  const bool valid = is_valid_utf8(text);
  return EnvVar{std::move(text), valid};
}

std::vector<std::pair<std::string, SecretString>> inherited_environment() {
  std::vector<std::pair<std::string, SecretString>> vars;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr || eq == text) continue;  // not NAME=VALUE: nothing a child could read
    std::string name(text, static_cast<std::size_t>(eq - text));
    if (is_withheld_from_children(name)) continue;
    vars.emplace_back(std::move(name), SecretString(std::string_view(eq + 1)));
  }
  return vars;
}

void drop_bw_secret_variables() {
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    char* const text = *entry;
    char* const eq = std::strchr(text, '=');
    if (eq == nullptr) continue;
    std::string name(text, static_cast<std::size_t>(eq - text));
    if (!is_bw_secret_variable(name)) continue;
    // The text stays where it is after unsetenv (in the start-up block or a block setenv
    // allocated): only zeroing it takes the secret out of memory and out of /proc/<pid>/environ.
    secure_zero(eq + 1, std::strlen(eq + 1));
    names.push_back(std::move(name));
  }
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
  for (const std::string& name : names) ::unsetenv(name.c_str());
}

}  // namespace brisko::platform

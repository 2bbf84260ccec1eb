#include <cstdlib>
#include <cstring>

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

}  // namespace brisko::platform

/*
 * Keeps a process-wide list of names, each added once, and answers whether a name is on it;
 * separately tests a name against kBwSecretVariables without regard to ASCII case.
 */
#include <algorithm>

#include "core/text.hpp"
#include "platform/environment.hpp"

namespace brisko::platform {
namespace {

// Written only at start-up, before other threads run; read-only after that.
std::vector<std::string>& withheld() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void withhold_from_children(std::string name) {
  // Duplicates are found by an exact, case-sensitive match, so "Path" and "PATH" are both kept.
  if (!is_withheld_from_children(name)) withheld().push_back(std::move(name));
}

const std::vector<std::string>& withheld_from_children() { return withheld(); }

bool is_withheld_from_children(std::string_view name) {
  const std::vector<std::string>& names = withheld();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_bw_secret_variable(std::string_view name) noexcept {
  return std::any_of(
      kBwSecretVariables.begin(), kBwSecretVariables.end(),
      [name](std::string_view secret) { return equals_ignore_ascii_case(name, secret); });
}

}  // namespace brisko::platform

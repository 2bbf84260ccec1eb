#pragma once

#include "core/command_error.hpp"

namespace brisko {

// The rejection of a vault command that needs a session when there is none (or it just expired).
inline CommandError vault_locked_error() {
  return make_error(error_kind::kUnauthenticated, "Vault is locked or session expired");
}

}  // namespace brisko

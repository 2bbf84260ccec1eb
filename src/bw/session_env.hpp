#pragma once

#include <optional>
#include <vector>

#include "bw/bw_runner.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// The environment pairs of a run that works on the vault: BW_SESSION when a token is held,
// nothing otherwise.
inline std::vector<BwEnvPair> session_env(const std::optional<SecretString>& token) {
  std::vector<BwEnvPair> env;
  if (token) env.push_back(BwEnvPair{"BW_SESSION", *token});
  return env;
}

}  // namespace brisko

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command_error.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// The captured result of one `bw` run. The streams may hold secrets (a session key, the whole
// vault listing), so they are SecretString and wiped on release.
struct BwOutput {
  std::int32_t exit_code = 0;
  SecretString stdout_bytes;
  SecretString stderr_bytes;
};

// One variable handed to a `bw` run: the only way a secret reaches `bw`.
struct BwEnvPair {
  std::string name;
  SecretString value;
};

// Runs `bw` once with the arguments, on the caller's thread, until it exits (or its time limit
// runs out). A started process always yields BwOutput, whatever its exit code; CommandError
// ("missing", "spawn_failed") only when no attempt could start a process.
Result<BwOutput> run_bw(const std::vector<std::string>& args, const std::vector<BwEnvPair>& env = {});

// none for exit code 0, else kind "failed" with the filtered standard error.
std::optional<CommandError> bw_exit_failure(const BwOutput& output);

}  // namespace brisko

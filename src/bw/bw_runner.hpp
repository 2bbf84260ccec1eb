#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"
#include "platform/process_spawner.hpp"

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

// How long one run of `bw` may take before it and everything it started are stopped: generous
// for a slow sign-in (key derivation plus a first sync), short of a hang going unnoticed.
inline constexpr std::chrono::seconds kBwTimeLimit{120};

// Where `bw` is looked for when BRISKO_BW_PATH names nothing, in this order.
inline const std::vector<std::string>& bw_fixed_locations() {
  static const std::vector<std::string> locations{"/usr/local/bin/bw", "/usr/bin/bw",
                                                  "/opt/homebrew/bin/bw"};
  return locations;
}

// Seams for tests; the defaults are what every caller in the program uses.
struct BwRunOptions {
  std::chrono::milliseconds time_limit = kBwTimeLimit;
  const platform::ProcessSpawner* spawner = nullptr;          // the system's when null
  std::optional<std::vector<std::string>> fixed_locations{};  // bw_fixed_locations() when none
};

// Runs `bw` once with the arguments, on the caller's thread, until it exits (or its time limit
// runs out). A started process always yields BwOutput, whatever its exit code; CommandError
// ("missing", "spawn_failed") only when no attempt could start a process, and "failed" when the
// time limit stopped it.
Result<BwOutput> run_bw(const std::vector<std::string>& args,
                        const std::vector<BwEnvPair>& env = {});
Result<BwOutput> run_bw(const std::vector<std::string>& args, const std::vector<BwEnvPair>& env,
                        const BwRunOptions& options);

// none for exit code 0, else kind "failed" with the filtered standard error.
std::optional<CommandError> bw_exit_failure(const BwOutput& output);

// The lines of a `bw` standard error worth showing: decoded, trimmed, without blank lines and
// without the warning noise of the JavaScript runtime and the log lines of the CLI's core.
std::vector<std::string> bw_stderr_lines(std::string_view stderr_bytes);

// The program a run starts: BRISKO_BW_PATH (blanks and one pair of matching quotes removed), else
// the first fixed location that exists, else the bare name "bw" for the program search.
std::string locate_bw(const BwRunOptions& options = {});

// The environment of every run: the inherited one without the four secret-carrying BW_ variables,
// then BW_NOINTERACTION=true, then the caller's pairs in order; a later name replaces an earlier.
std::vector<platform::ChildEnvVar> bw_environment(const std::vector<BwEnvPair>& pairs);

// One start attempt each: the program itself, or through the platform's command interpreter.
Result<platform::ProcessResult, platform::StartFailure> spawn_bw_direct(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<BwEnvPair>& pairs, const BwRunOptions& options = {});
Result<platform::ProcessResult, platform::StartFailure> spawn_bw_via_cmd(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<BwEnvPair>& pairs, const BwRunOptions& options = {});

}  // namespace brisko

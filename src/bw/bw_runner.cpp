#include "bw/bw_runner.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bw/cli_log_line.hpp"
#include "core/text.hpp"
#include "platform/environment.hpp"

namespace brisko {
namespace {

using platform::ChildEnvVar;
using platform::ProcessRequest;
using platform::ProcessResult;
using platform::StartFailure;
using platform::StartFailureKind;
using Attempt = Result<ProcessResult, StartFailure>;

const platform::ProcessSpawner& spawner_of(const BwRunOptions& options) {
  return options.spawner != nullptr ? *options.spawner : platform::system_process_spawner();
}

void set_var(std::vector<ChildEnvVar>& env, std::string name, SecretString value) {
  std::erase_if(env, [&](const ChildEnvVar& var) { return var.name == name; });
  env.push_back(ChildEnvVar{std::move(name), std::move(value)});
}

bool is_script_name(std::string_view program) {
  return ends_with_ignore_ascii_case(program, ".cmd") ||
         ends_with_ignore_ascii_case(program, ".bat");
}

std::string describe_limit(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  const auto s = ms / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

Result<BwOutput> finish(ProcessResult&& result, const BwRunOptions& options) {
  if (result.wait_failure) {
    return Failure{make_error(error_kind::kFailed, "bw could not be waited for (" +
                                                       *result.wait_failure + ") and was stopped")};
  }
  if (result.timed_out) {
    return Failure{make_error(
        error_kind::kFailed,
        "bw did not finish within " + describe_limit(options.time_limit) + " and was stopped")};
  }
  return BwOutput{result.exit_code, std::move(result.stdout_bytes), std::move(result.stderr_bytes)};
}

CommandError start_error(const StartFailure& failure) {
  if (failure.kind == StartFailureKind::kNotFound) {
    return make_error(error_kind::kMissing, "Bitwarden CLI (bw) not found in PATH");
  }
  return make_error(error_kind::kSpawnFailed, "Failed to execute bw: " + failure.text);
}

bool is_runtime_noise(std::string_view line) {
  return line.starts_with("(node:") || line.starts_with("warning") ||
         line.find("DeprecationWarning") != std::string_view::npos ||
         line.find("punycode") != std::string_view::npos ||
         line.find("trace-deprecation") != std::string_view::npos;
}

}  // namespace

std::string locate_bw(const BwRunOptions& options) {
  const platform::EnvVar configured = platform::read_env("BRISKO_BW_PATH");
  if (configured.value && configured.valid_unicode) {
    std::string_view text = trim_unicode(*configured.value);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
      text = trim_unicode(text.substr(1, text.size() - 2));
    }
    if (!text.empty()) return std::string(text);
  }
  for (const std::string& location : options.fixed_locations.value_or(bw_fixed_locations())) {
    std::error_code ec;
    if (std::filesystem::exists(location, ec)) return location;
  }
  return "bw";
}

std::vector<ChildEnvVar> bw_environment(const std::vector<BwEnvPair>& pairs) {
  std::vector<ChildEnvVar> env;
  for (auto& [name, value] : platform::inherited_environment()) {
    if (!platform::is_bw_secret_variable(name)) set_var(env, name, std::move(value));
  }
  // Without it, `bw` asks for what it lacks (a master password for a locked vault, an API key)
  // on its empty standard input and then exits 0 with nothing on standard output: a locked vault
  // would read as an empty one. With it, such a run fails with a message instead.
  set_var(env, "BW_NOINTERACTION", SecretString(std::string_view("true")));
  for (const BwEnvPair& pair : pairs) set_var(env, pair.name, pair.value);
  return env;
}

Attempt spawn_bw_direct(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<BwEnvPair>& pairs, const BwRunOptions& options) {
  return spawner_of(options).run(
      ProcessRequest{program, args, bw_environment(pairs), options.time_limit, false});
}

Attempt spawn_bw_via_cmd(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<BwEnvPair>& pairs, const BwRunOptions& options) {
  const platform::ProcessSpawner& spawner = spawner_of(options);
  Result<platform::InterpreterCommand, StartFailure> command =
      spawner.interpreter_command(program, args);
  if (!command) return Failure{std::move(command.error())};
  return spawner.run(ProcessRequest{std::move(command->program), std::move(command->args),
                                    bw_environment(pairs), options.time_limit,
                                    command->last_arg_verbatim});
}

Result<BwOutput> run_bw(const std::vector<std::string>& args, const std::vector<BwEnvPair>& env) {
  return run_bw(args, env, BwRunOptions{});
}

Result<BwOutput> run_bw(const std::vector<std::string>& args, const std::vector<BwEnvPair>& env,
                        const BwRunOptions& options) {
  const std::string program = locate_bw(options);

  Attempt attempt = spawn_bw_direct(program, args, env, options);
  if (attempt) return finish(std::move(attempt.value()), options);
  StartFailure kept = std::move(attempt.error());

  // A launcher script, or a file the system does not take for a program, may still run through
  // the interpreter. A program that is not there at all will not be found by the interpreter
  // either: going on would only trade "not found" for the interpreter's own complaint.
  if ((is_script_name(program) || kept.kind == StartFailureKind::kNotExecutable) &&
      kept.kind != StartFailureKind::kNotFound) {
    // The file the search found, not the bare name: a shell given "bw" may open ./bw instead.
    attempt = spawn_bw_via_cmd(kept.refused_file.empty() ? program : kept.refused_file, args, env,
                               options);
    if (attempt) return finish(std::move(attempt.value()), options);
    kept = std::move(attempt.error());
  }

  // The npm launcher names of a bare "bw".
  if (equals_ignore_ascii_case(program, "bw")) {
    Attempt script = spawn_bw_direct("bw.cmd", args, env, options);
    if (script) return finish(std::move(script.value()), options);
    attempt = spawn_bw_direct("bw.exe", args, env, options);
    if (attempt) return finish(std::move(attempt.value()), options);
    if (script.error().kind != StartFailureKind::kNotFound) {
      attempt = spawn_bw_via_cmd("bw.cmd", args, env, options);
      if (attempt) return finish(std::move(attempt.value()), options);
      kept = std::move(attempt.error());
    }
  }
  return Failure{start_error(kept)};
}

std::vector<std::string> bw_stderr_lines(std::string_view stderr_bytes) {
  // Wiped: the lines left out (and what `bw` prints around them) may hold a session key.
  const SecretString decoded = decode_utf8_lossy_secret(stderr_bytes);
  const std::string_view text = decoded.view();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim_unicode(text.substr(start, end - start));
    if (!line.empty() && !is_runtime_noise(line) && !is_cli_log_line(line))
      lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<CommandError> bw_exit_failure(const BwOutput& output) {
  if (output.exit_code == 0) return std::nullopt;
  std::string joined;
  for (const std::string& line : bw_stderr_lines(output.stderr_bytes.view())) {
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  if (joined.empty()) return make_error(error_kind::kFailed, "bw returned a non-zero exit code");
  return make_error(error_kind::kFailed, "bw failed: " + joined);
}

}  // namespace brisko

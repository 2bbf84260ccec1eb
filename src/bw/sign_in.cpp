/*
 * Runs the `bw` sign-in steps: password login, API-key login after choosing a region's server,
 * unlock, and logout. Each run goes through run_bw_checked, so a start failure or a non-zero exit
 * becomes the command's error. Secrets reach `bw` only as environment pairs (BW_PASSWORD,
 * BW_CLIENTID, BW_CLIENTSECRET). Login and unlock each try two argument orders and take the
 * session key from the first run that prints one.
 */
#include "bw/sign_in.hpp"

#include <utility>
#include <vector>

#include "bw/bw_runner.hpp"
#include "bw/session_key.hpp"
#include "core/text.hpp"

namespace brisko {

// External linkage through the declarations in the header.
const std::string_view kUsCloudServerUrl = BRISKO_US_SERVER_URL;
const std::string_view kEuCloudServerUrl = BRISKO_EU_SERVER_URL;

namespace {

using Args = std::vector<std::string>;

// Runs `bw` once and turns a start failure or a non-zero exit into the command's error.
Result<BwOutput> run_bw_checked(const Args& args, const std::vector<BwEnvPair>& env = {}) {
  auto output = run_bw(args, env);
  // A start failure is passed on unchanged; only a run that started has its exit code checked.
  if (!output) return output;
  if (auto failure = bw_exit_failure(*output)) return Failure{std::move(*failure)};
  return output;
}

// Runs the first form, and the second only when the first printed no session key.
Result<SecretString> read_session_key(const Args& first, const Args& second,
                                      const std::vector<BwEnvPair>& env,
                                      const char* empty_message) {
  // A failing first run returns its error at once; the second form runs only when the first exited
  // cleanly without printing a key.
  for (const Args* args : {&first, &second}) {
    auto output = run_bw_checked(*args, env);
    if (!output) return Failure{std::move(output).error()};
    if (auto key = extract_session_token(*output)) return std::move(*key);
  }
  // Both runs succeeded, but neither printed a key.
  return Failure{make_error(error_kind::kInvalidOutput, empty_message)};
}

// The pair's name matches the "--passwordenv BW_PASSWORD" in every argument list, so the password
// never appears among the arguments.
std::vector<BwEnvPair> password_env(const SecretString& password) {
  std::vector<BwEnvPair> env;
  env.push_back(BwEnvPair{"BW_PASSWORD", password});
  return env;
}

}  // namespace

std::optional<std::string_view> region_server_url(std::string_view region) {
  // For example, " USA " is trimmed and lowercased to "usa", which maps to the US URL.
  const std::string key = ascii_lowercase(trim_unicode(region));
  if (key == "us" || key == "usa") return kUsCloudServerUrl;
  if (key == "eu") return kEuCloudServerUrl;
  return std::nullopt;
}

Result<SecretString> run_bw_login(const LoginRequest& request) {
  // `bw` would read an address that starts with "-" as one of its options.
  if (!request.email.empty() && request.email.front() == '-') {
    return Failure{make_error(error_kind::kInvalidInput, "Invalid e-mail address.")};
  }
  Args two_step;
  // The two-step options are gathered once and appended after the fixed arguments of both forms.
  if (request.method) two_step.insert(two_step.end(), {"--method", *request.method});
  if (request.code) two_step.insert(two_step.end(), {"--code", *request.code});
  Args first = {"login", request.email, "--passwordenv", "BW_PASSWORD", "--raw"};
  // This form differs only in placing "--raw" before the subcommand.
  Args second = {"--raw", "login", request.email, "--passwordenv", "BW_PASSWORD"};
  first.insert(first.end(), two_step.begin(), two_step.end());
  second.insert(second.end(), two_step.begin(), two_step.end());
  return read_session_key(first, second, password_env(request.password),
                          "bw login returned empty token");
}

Result<std::string_view> run_bw_login_apikey(std::string_view region, const SecretString& client_id,
                                             const SecretString& client_secret) {
  const auto server_url = region_server_url(region);
  if (!server_url) {
    return Failure{make_error(error_kind::kInvalidInput, "Unsupported region. Choose USA or EU.")};
  }
  // The server must be configured before login; if `bw config server` fails, no login is
  // attempted.
  if (auto chosen = run_bw_checked({"config", "server", std::string(*server_url)}); !chosen) {
    return Failure{std::move(chosen).error()};
  }
  std::vector<BwEnvPair> env;
  env.push_back(BwEnvPair{"BW_CLIENTID", client_id});
  env.push_back(BwEnvPair{"BW_CLIENTSECRET", client_secret});
  // Only the exit status of this run is checked; its output is not searched for a key.
  if (auto signed_in = run_bw_checked({"login", "--apikey"}, env); !signed_in) {
    return Failure{std::move(signed_in).error()};
  }
  // The view points at one of the program-wide constants, so it stays valid after the call
  // returns.
  return *server_url;
}

Result<SecretString> run_bw_unlock(const SecretString& password) {
  // Same two-order fallback as login, with "--nointeraction" added to both forms.
  return read_session_key({"--raw", "unlock", "--passwordenv", "BW_PASSWORD", "--nointeraction"},
                          {"unlock", "--raw", "--passwordenv", "BW_PASSWORD", "--nointeraction"},
                          password_env(password), "bw unlock returned empty token");
}

Status<> run_bw_logout() {
  if (auto output = run_bw_checked({"logout"}); !output) return Failure{std::move(output).error()};
  return Done{};
}

}  // namespace brisko

#include "bw/bw_status.hpp"

#include <string>

#include "bw/bw_runner.hpp"
#include "bw/session_env.hpp"
#include "core/text.hpp"

namespace brisko {
namespace {

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Decoded and trimmed standard output or error of a run, for messages and small replies.
std::string decoded_trimmed(std::string_view bytes) {
  return std::string(trim_unicode(decode_utf8_lossy(bytes)));
}

}  // namespace

nlohmann::ordered_json to_json(const BwStatus& status) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["status"] = status.status;
  json["user_email"] = text_or_null(status.user_email);
  json["server_url"] = text_or_null(status.server_url);
  return json;
}

nlohmann::ordered_json to_json(const BwVersionReply& reply) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = reply.version;
  return json;
}

Result<BwStatus> parse_bw_status(std::string_view stdout_bytes) {
  const std::string text = decoded_trimmed(stdout_bytes);
  if (text.empty()) {
    return Failure{make_error(error_kind::kInvalidOutput, "bw status returned empty output")};
  }
  // The JSON library skips a leading byte-order mark and takes a NUL byte for the end of the
  // text; neither is JSON, so both are refused here, as the listing's reader refuses them.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Failure{make_error(error_kind::kInvalidOutput,
                              "bw status returned invalid JSON: a byte-order mark at byte 1")};
  }
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    return Failure{make_error(
        error_kind::kInvalidOutput,
        "bw status returned invalid JSON: a NUL byte at byte " + std::to_string(nul + 1))};
  }
  nlohmann::json value;
  try {
    // Strict parse: anything after the one value is an error.
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Failure{make_error(error_kind::kInvalidOutput,
                              std::string("bw status returned invalid JSON: ") + e.what())};
  }
  BwStatus status;
  if (!value.is_object()) return status;
  if (auto text_status = string_member(value, "status")) status.status = std::move(*text_status);
  status.user_email = string_member(value, "userEmail");
  status.server_url = string_member(value, "serverUrl");
  return status;
}

Result<BwStatus> read_bw_status(const std::optional<SecretString>& token) {
  auto output = run_bw({"status"}, session_env(token));
  if (!output) return Failure{std::move(output).error()};
  if (auto failure = bw_exit_failure(*output)) return Failure{std::move(*failure)};
  return parse_bw_status(output->stdout_bytes.view());
}

Status<> run_bw_sync(const std::optional<SecretString>& token) {
  auto output = run_bw({"sync"}, session_env(token));
  if (!output) return Failure{std::move(output).error()};
  if (output->exit_code == 0) return Done{};
  return Failure{make_error(error_kind::kFailed,
                            "bw sync failed (exit_code=" + std::to_string(output->exit_code) +
                                ") stdout=" + decoded_trimmed(output->stdout_bytes.view()) +
                                " stderr=" + decoded_trimmed(output->stderr_bytes.view()))};
}

Result<BwVersionReply> bw_check() {
  auto output = run_bw({"--version"});
  if (!output) return Failure{std::move(output).error()};
  if (auto failure = bw_exit_failure(*output)) return Failure{std::move(*failure)};
  std::string version = decoded_trimmed(output->stdout_bytes.view());
  if (version.empty()) {
    return Failure{make_error(error_kind::kInvalidOutput, "bw returned empty version output")};
  }
  return BwVersionReply{std::move(version)};
}

}  // namespace brisko

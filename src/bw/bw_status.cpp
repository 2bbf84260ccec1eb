#include "bw/bw_status.hpp"

#include <string>

#include "bw/bw_runner.hpp"
#include "bw/key_shaped_runs.hpp"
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

// A stream of a run for a message that reaches a page: decoded and trimmed in wiped text, then
// with its key-shaped runs masked.
std::string masked_stream(std::string_view bytes) {
  const SecretString decoded = decode_utf8_lossy_secret(bytes);
  return mask_key_shaped_runs(trim_unicode(decoded.view()));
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
  // The reader's own message quotes the text it last read, which may be a session key: only the
  // position is given.
  try {
    // Strict parse: anything after the one value is an error.
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return Failure{make_error(
        error_kind::kInvalidOutput,
        "bw status returned invalid JSON: a syntax error at byte " + std::to_string(e.byte))};
  } catch (const nlohmann::json::exception&) {
    return Failure{make_error(error_kind::kInvalidOutput,
                              "bw status returned invalid JSON: a number out of range")};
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
  return Failure{bw_sync_failure(*output)};
}

CommandError bw_sync_failure(const BwOutput& output) {
  return make_error(error_kind::kFailed,
                    "bw sync failed (exit_code=" + std::to_string(output.exit_code) +
                        ") stdout=" + masked_stream(output.stdout_bytes.view()) +
                        " stderr=" + masked_stream(output.stderr_bytes.view()));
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

#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

struct BwOutput;

// The account status that `bw status` prints. Also the reply of the `bw_status` command.
struct BwStatus {
  std::string status = "unknown";  // unchanged from bw; "unknown" when it gives none
  std::optional<std::string> user_email;
  std::optional<std::string> server_url;

  friend bool operator==(const BwStatus&, const BwStatus&) = default;
};

// {"status","user_email","server_url"}, an absent e-mail or URL as null.
nlohmann::ordered_json to_json(const BwStatus& status);

// Reply of the `bw_check` command.
struct BwVersionReply {
  std::string version;
};
// {"version"}.
nlohmann::ordered_json to_json(const BwVersionReply& reply);

// Reads what `bw status` printed on standard output: "invalid_output" when it is blank or not
// exactly one JSON value.
Result<BwStatus> parse_bw_status(std::string_view stdout_bytes);

// Runs `bw status`, handing over BW_SESSION only when a token is given.
Result<BwStatus> read_bw_status(const std::optional<SecretString>& token);

// Runs `bw sync`, handing over BW_SESSION only when a token is given. Exit code 0 is success.
Status<> run_bw_sync(const std::optional<SecretString>& token);

// The failure of a `bw sync` that exited with a non-zero code: both streams quoted, each decoded
// and trimmed in wiped text and with its key-shaped runs masked, for the sync warning of a page.
CommandError bw_sync_failure(const BwOutput& output);

// Command `bw_check`: the version `bw` reports.
Result<BwVersionReply> bw_check();

}  // namespace brisko

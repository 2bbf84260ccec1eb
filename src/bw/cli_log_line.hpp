#pragma once

#include <string_view>

namespace brisko {

// Whether one trimmed line of a `bw` standard error is a log line of the CLI's own Rust core
// ("ERROR bitwarden_crypto::keys::master_key: error=..."): a level word, blanks, a module path of
// at least two names joined by "::", and a colon. Such lines repeat, in the internals' words,
// what the CLI's last line already says to the user.
bool is_cli_log_line(std::string_view line);

}  // namespace brisko

#pragma once

#include <optional>
#include <string>

#include "bw/bw_status.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// What one listing found: the account's status, the standard output of `bw list items` (every
// item of the vault: read it with parse_bw_item_listing; wiped when released), and the message of
// a failed sync (the items are then the CLI's local copy as of its last successful sync).
struct BwListOutput {
  BwStatus status;
  SecretString listing;
  std::optional<std::string> sync_warning;
};

// Runs `bw status`, `bw sync` and `bw list items`, each with BW_SESSION only when a token is
// given. Blocks until all three have exited: call it on the blocking-task pool. A failed status
// or listing is the error; a failed sync only becomes the warning. The listing is not read here,
// so that its reader can put each item where it is kept as it goes.
Result<BwListOutput> list_bw_items(const std::optional<SecretString>& token);

}  // namespace brisko

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bw/bw_item.hpp"
#include "bw/bw_status.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// What one listing found: the account's status, its items in the CLI's order, and the message of
// a failed sync (the items are then the CLI's local copy as of its last successful sync).
struct BwListOutput {
  BwStatus status;
  std::vector<BwItem> items;
  std::optional<std::string> sync_warning;
};

// Runs `bw status`, `bw sync` and `bw list items`, each with BW_SESSION only when a token is
// given. Blocks until all three have exited: call it on the blocking-task pool. A failed status
// or listing is the error; a failed sync only becomes the warning.
Result<BwListOutput> list_bw_items(const std::optional<SecretString>& token);

}  // namespace brisko

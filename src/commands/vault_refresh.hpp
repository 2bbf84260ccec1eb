#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "session/session_state.hpp"
#include "vault/vault_state.hpp"

namespace brisko {

// The reply of `vault_refresh`.
struct RefreshResult {
  std::uint64_t item_count = 0;  // items stored for this account by this refresh
  bool stale_data_used = false;  // the sync failed: the list is the CLI's local copy
  std::optional<std::string> sync_warning;
  std::uint64_t last_sync_unix = 0;

  friend bool operator==(const RefreshResult&, const RefreshResult&) = default;
};

// {"item_count","stale_data_used","sync_warning","last_sync_unix"}
nlohmann::ordered_json to_json(const RefreshResult& result);

using RefreshDone = std::function<void(Result<RefreshResult>)>;

// The body of `vault_refresh`: lists the account's items with `bw` and stores them as its cache
// entry. Call it from a task on the runtime; it returns at once, after handing the three `bw`
// runs to the blocking-task pool, and `done` is called exactly once, from a runtime task, with the
// reply or the rejection (a failed refresh leaves the cache as it was). There is no session
// check: without a token the runs get no BW_SESSION. When the cache is cleared while the listing
// runs (the session ended), the listing is wiped unstored and the reply is the vault-locked
// rejection.
void refresh_vault_cache(SessionState& session, VaultState& vault, platform::TaskRuntime& runtime,
                         const platform::Clock& clock, RefreshDone done);

}  // namespace brisko

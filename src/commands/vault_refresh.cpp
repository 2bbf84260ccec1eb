#include "commands/vault_refresh.hpp"

#include <memory>
#include <utility>

#include "bw/item_listing.hpp"
#include "commands/session_guard.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_errors.hpp"

namespace brisko {
namespace {

// Answers a refresh exactly once. The job and its continuation each hold it; when the runtime
// drops one without running it (a pool that shuts down) or the job throws, the last holder's
// release answers with the failure, so a page never waits forever for its reply.
class RefreshCompletion {
 public:
  explicit RefreshCompletion(RefreshDone done) : done_(std::move(done)) {}
  RefreshCompletion(const RefreshCompletion&) = delete;
  RefreshCompletion& operator=(const RefreshCompletion&) = delete;
  ~RefreshCompletion() {
    if (done_) done_(Failure{make_error(error_kind::kFailed, "Vault refresh task failed")});
  }

  void finish(Result<RefreshResult> result) { std::exchange(done_, nullptr)(std::move(result)); }

 private:
  RefreshDone done_;
};

// The listing read into its account's entry.
struct ListedEntry {
  CacheKey key;
  BuiltEntry built;
  std::optional<std::string> sync_warning;
};

// Reads the listing on the blocking-task pool, straight into the entry: the store under the vault
// lock then only swaps it in. The listing's output is wiped as soon as it is read.
Result<ListedEntry> read_listed_entry(Result<BwListOutput>&& listing) {
  if (!listing) return Failure{std::move(listing).error()};
  BwListOutput& output = listing.value();
  CacheKey key = make_cache_key(output.status.user_email, output.status.server_url);
  auto built = build_cache_entry_from_listing(key, output.listing.view());
  output.listing.release();
  if (!built) return Failure{std::move(built).error()};
  return ListedEntry{std::move(key), std::move(built).value(), std::move(output.sync_warning)};
}

Result<RefreshResult> store_listing(VaultState& vault, std::uint64_t generation,
                                    const platform::Clock& clock, Result<ListedEntry>&& listing) {
  if (!listing) return Failure{std::move(listing).error()};
  ListedEntry& output = listing.value();
  const std::uint64_t now = platform::unix_seconds_now(clock);
  const std::optional<StoreResult> stored =
      store_built_entry_unless_cleared(vault, generation, output.key, std::move(output.built), now);
  // The session it was listed under ended meanwhile (sign-out, quit, expiry, a lost or locked
  // status): the items are wiped unstored, and the page hears that the vault is locked, as from
  // any vault command that finds no session.
  if (!stored) return Failure{vault_locked_error()};
  const bool stale = output.sync_warning.has_value();
  return RefreshResult{static_cast<std::uint64_t>(stored->item_count), stale,
                       std::move(output.sync_warning), stored->last_sync_unix};
}

}  // namespace

nlohmann::ordered_json to_json(const RefreshResult& result) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["item_count"] = result.item_count;
  json["stale_data_used"] = result.stale_data_used;
  json["sync_warning"] = result.sync_warning ? nlohmann::ordered_json(*result.sync_warning)
                                             : nlohmann::ordered_json(nullptr);
  json["last_sync_unix"] = result.last_sync_unix;
  return json;
}

// The three `bw` runs block for seconds, so they go to the blocking-task pool, and so does reading
// the listing into its entry; the store and the answer go back to the runtime as a continuation
// instead of a runtime worker waiting for them.
// The runtime, the clock and the state containers live as long as the program.
void refresh_vault_cache(SessionState& session, VaultState& vault, platform::TaskRuntime& runtime,
                         const platform::Clock& clock, RefreshDone done) {
  // Read before the token: a clear after this point, even the expiry this very read may find,
  // keeps the listing out of the cache.
  const std::uint64_t generation = vault_cache_generation(vault);
  auto token =
      std::make_shared<std::optional<SecretString>>(current_session_token(session, vault, clock));
  auto completion = std::make_shared<RefreshCompletion>(std::move(done));
  runtime.spawn_blocking([token, completion, generation, &vault, &runtime, &clock] {
    try {
      auto listed = list_bw_items(*token);
      token->reset();
      auto listing = std::make_shared<Result<ListedEntry>>(read_listed_entry(std::move(listed)));
      runtime.spawn([listing, completion, generation, &vault, &clock] {
        try {
          completion->finish(store_listing(vault, generation, clock, std::move(*listing)));
        } catch (...) {
          // Answered by the completion's release.
        }
      });
    } catch (...) {
      // Answered by the completion's release.
    }
  });
}

}  // namespace brisko

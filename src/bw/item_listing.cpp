#include "bw/item_listing.hpp"

#include <utility>

#include "bw/bw_runner.hpp"
#include "bw/session_env.hpp"

namespace brisko {

Result<BwListOutput> list_bw_items(const std::optional<SecretString>& token) {
  auto status = read_bw_status(token);
  if (!status) return Failure{std::move(status).error()};

  std::optional<std::string> sync_warning;
  if (auto synced = run_bw_sync(token); !synced) sync_warning = std::move(synced.error().message);

  // The output holds the whole vault; it is a SecretString and wiped when `output` goes.
  auto output = run_bw({"list", "items"}, session_env(token));
  if (!output) return Failure{std::move(output).error()};
  if (auto failure = bw_exit_failure(*output)) return Failure{std::move(*failure)};
  return BwListOutput{std::move(status).value(), std::move(output->stdout_bytes),
                      std::move(sync_warning)};
}

}  // namespace brisko

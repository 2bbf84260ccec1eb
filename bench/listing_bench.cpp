// Parsing and storing one `bw list items` output of 10,000 items (about 10 MB): the work of a
// refresh after the CLI has answered. Figures in MB/s of listing text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bw/listing_json.hpp"
#include "core/secret_string.hpp"
#include "support/fastest.hpp"
#include "support/synthetic_vault.hpp"
#include "vault/vault_cache.hpp"

namespace brisko::bench {
namespace {

constexpr std::size_t kItems = 10'000;

const SecretString& listing_output() {
  static const SecretString output(to_bw_list_json(make_synthetic_vault(kItems)));
  return output;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(listing_output().size()));
  state.counters["listing_MB"] = static_cast<double>(listing_output().size()) / 1e6;
}

// What a refresh does once `bw` has answered: read the output into the account's entry, wipe
// the output, and store the entry (replacing the one of the previous refresh).
void BM_ListingParseAndStore(benchmark::State& state) {
  VaultState vault;
  const CacheKey key = make_cache_key("bench@example.com", std::nullopt);
  for (auto _ : state) {
    state.PauseTiming();
    SecretString output = listing_output();
    state.ResumeTiming();
    auto built = build_cache_entry_from_listing(key, output.view());
    output.release();
    if (!built) state.SkipWithError("the listing did not parse");
    benchmark::DoNotOptimize(store_built_entry(vault, key, std::move(built).value(), 1));
  }
  report(state);
}
BENCHMARK(BM_ListingParseAndStore)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

// The reading alone, into BwItems.
void BM_ListingParse(benchmark::State& state) {
  for (auto _ : state) {
    auto items = parse_bw_item_listing(listing_output().view());
    benchmark::DoNotOptimize(items);
  }
  report(state);
}
BENCHMARK(BM_ListingParse)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace brisko::bench

BENCHMARK_MAIN();

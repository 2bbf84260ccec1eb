// vault_search over synthetic vaults, next to bare memmem passes over the same search texts.
// Each repetition of BM_VaultSearch also times the bare contiguous pass right after its own
// loop and reports its time as a multiple of it ("x_contiguous"): on a shared machine both then
// run under the same load.
#include <benchmark/benchmark.h>
#include <string.h>  // memmem

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "commands/search_command.hpp"
#include "platform/clock.hpp"
#include "session/session_token.hpp"
#include "support/fastest.hpp"
#include "support/synthetic_vault.hpp"
#include "vault/vault_cache.hpp"
#include "vault/vault_search.hpp"

namespace {

struct Query {
  const char* label;
  std::string_view text;
};
// A short query (three bytes), a common one that hits most items, and a miss.
constexpr std::array<Query, 3> kQueries{{{"short", "git"}, {"common", "com"}, {"miss", "zqxj"}}};

// One unlocked session and a cache filled with a synthetic vault of `size` items.
struct Fixture {
  brisko::platform::ManualClock clock;
  brisko::SessionState session;
  brisko::VaultState vault;
};

Fixture& fixture(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[size];
  if (!slot) {
    slot = std::make_unique<Fixture>();
    brisko::store_session_token(
        slot->session, brisko::SecretString(std::string_view("bench-session")), 86400, slot->clock);
    brisko::store_cache_entry(
        slot->vault, brisko::make_cache_key("alice@example.com", "https://vault.bitwarden.com"),
        brisko::bench::to_bw_items(brisko::bench::make_synthetic_vault(size)), 1'780'000'000);
  }
  return *slot;
}

const Query& query_of(const benchmark::State& state) {
  return kQueries[static_cast<std::size_t>(state.range(1))];
}

std::size_t size_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

bool contains(std::string_view text, std::string_view query) {
  return memmem(text.data(), text.size(), query.data(), query.size()) != nullptr;
}

// Every occurrence of `query` in `text`, the search resumed right after each one.
std::size_t count_occurrences(const std::string& text, std::string_view query) {
  std::size_t hits = 0;
  const char* from = text.data();
  const char* const end = text.data() + text.size();
  while (const void* match =
             memmem(from, static_cast<std::size_t>(end - from), query.data(), query.size())) {
    ++hits;
    from = static_cast<const char*>(match) + query.size();
  }
  return hits;
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_VaultSearch(benchmark::State& state) {
  Fixture& f = fixture(size_of(state));
  const Query& query = query_of(state);
  std::size_t results = 0;
  const auto began = Clock::now();
  for (auto _ : state) {
    auto found = brisko::vault_search(f.session, f.vault, f.clock, query.text, std::nullopt);
    results = found.ok() ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  const double search_seconds = seconds_since(began) / static_cast<double>(state.iterations());
  // The floor, passed over the same texts for about as long as the search ran (three passes at
  // least).
  const auto floor_began = Clock::now();
  std::size_t passes = 0;
  while (passes < 3 ||
         seconds_since(floor_began) < search_seconds * static_cast<double>(state.iterations())) {
    benchmark::DoNotOptimize(count_occurrences(f.vault.search_index.text, query.text));
    ++passes;
  }
  const double floor_seconds = seconds_since(floor_began) / static_cast<double>(passes);
  state.SetLabel(query.label);
  state.counters["results"] = static_cast<double>(results);
  state.counters["x_contiguous"] = search_seconds / floor_seconds;
}

// The substring test alone: memmem on each item's three stored search texts, nothing else.
void BM_BareMemmemPerText(benchmark::State& state) {
  Fixture& f = fixture(size_of(state));
  const Query& query = query_of(state);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const brisko::VaultItem& item : f.vault.items) {
      hits += static_cast<std::size_t>(contains(item.search_name(), query.text)) +
              static_cast<std::size_t>(contains(item.search_urls(), query.text)) +
              static_cast<std::size_t>(contains(item.search_username(), query.text));
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(query.label);
  state.counters["text_hits"] = static_cast<double>(hits);
}

// memmem over the same texts laid out back to back, as the search scans them: every occurrence
// found, the scan resumed right after it.
void BM_BareMemmemContiguous(benchmark::State& state) {
  Fixture& f = fixture(size_of(state));
  const Query& query = query_of(state);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = count_occurrences(f.vault.search_index.text, query.text);
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(query.label);
  state.counters["occurrences"] = static_cast<double>(hits);
}

void vault_sizes_and_queries(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t size : {1'000, 10'000, 100'000}) {
    for (std::int64_t query = 0; query < static_cast<std::int64_t>(kQueries.size()); ++query) {
      bench->Args({size, query});
    }
  }
  bench->ArgNames({"items", "query"})
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", brisko::bench::fastest);
}

BENCHMARK(BM_VaultSearch)->Apply(vault_sizes_and_queries);
BENCHMARK(BM_BareMemmemPerText)->Apply(vault_sizes_and_queries);
BENCHMARK(BM_BareMemmemContiguous)->Apply(vault_sizes_and_queries);

}  // namespace

BENCHMARK_MAIN();

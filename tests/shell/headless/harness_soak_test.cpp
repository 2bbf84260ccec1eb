// A soak of brisko-harness: mixed requests (refresh, search, copies, codes, sign-out, expiry on
// the driven clock, hotkey, settings) for BRISKO_SOAK_SECONDS (default 60), every answer checked,
// and the harness's resident memory at the end within a small bound of its memory after the first
// tenth of the run. Registered for the sanitizer build, where a leak or a use after free also
// stops it; docs/benchmarks.md has the ten-minute run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fake_bw/fake_bw.hpp"
#include "harness/harness_client.hpp"

namespace brisko::testing {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

const std::string kSessionKey = "c29hay1zZXNzaW9uLWtleS0wMTIzNDU2Nzg5";
const std::string kTerms = "2026-02-16";
const std::string kTotpSecret = "JBSWY3DPEHPK3PXP";
constexpr int kItems = 200;

// Items "Service 0" to "Service 199": logins with a password and a one-time code, every tenth a
// card.
std::string listing() {
  json items = json::array();
  for (int i = 0; i < kItems; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 == 9) {
      items.push_back({{"id", "card-" + n},
                       {"name", "Card " + n},
                       {"type", 3},
                       {"card",
                        {{"cardholderName", "Holder " + n},
                         {"brand", "Visa"},
                         {"number", "41111111111111" + std::to_string(10 + i % 90)},
                         {"expMonth", "12"},
                         {"expYear", "2030"},
                         {"code", "123"}}}});
      continue;
    }
    items.push_back(
        {{"id", "login-" + n},
         {"name", "Service " + n},
         {"type", 1},
         {"login",
          {{"username", "user" + n + "@example.com"},
           {"password", "password-" + n},
           {"totp", kTotpSecret},
           {"uris", json::array({{{"uri", "https://service" + n + ".example.com"}}})}}}});
  }
  return items.dump();
}

std::size_t resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

std::chrono::seconds soak_duration() {
  const char* text = std::getenv("BRISKO_SOAK_SECONDS");
  return std::chrono::seconds(text != nullptr ? std::stol(text) : 60);
}

// The sanitizer's quarantine keeps freed blocks (256 MiB by default) and would grow the resident
// size long after the first tenth; a small one lets the figure show what the program holds.
std::optional<std::string> sanitizer_options() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string options = inherited != nullptr ? std::string(inherited) + ":" : std::string();
  return options + "quarantine_size_mb=2";
}

class Driver {
 public:
  explicit Driver(Harness& h) : h_(h) {}

  [[nodiscard]] std::size_t requests() const { return requests_; }

  void unlock() {
    const json answer = invoke("bw_unlock", {{"password", "soak master password"}});
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    const json refreshed = ok("vault_refresh");
    ASSERT_EQ(refreshed["item_count"], kItems) << refreshed.dump();
  }

  // One round of everything a user does between two refreshes.
  void round(std::size_t n) {
    const std::string i = std::to_string(n % kItems / 10 * 10 + n % 9);  // a login's number
    const json hits = ok("vault_search", {{"query", "service " + i}, {"limit", 20}});
    ASSERT_FALSE(hits.empty()) << i;
    ASSERT_EQ(hits[0]["name"], "Service " + i) << hits.dump();
    const json id = hits[0]["id"];
    ASSERT_EQ(ok("vault_copy_password", {{"itemId", id}}), "password-" + i);
    ASSERT_EQ(ok("vault_copy_username", {{"itemId", id}}), "user" + i + "@example.com");
    ASSERT_EQ(ok("vault_copy_totp", {{"itemId", id}}), kTotpSecret);
    const json codes = ok("vault_totp_codes", {{"itemIds", json::array({id})}});
    ASSERT_EQ(codes.size(), 1U) << codes.dump();
    const json cards = ok("vault_search", {{"query", "card"}});
    ASSERT_FALSE(cards.empty());
    ASSERT_TRUE(ok("vault_copy_card_number", {{"itemId", cards[0]["id"]}}).is_string());
    ASSERT_TRUE(ok("vault_copy_card_cvv", {{"itemId", cards[0]["id"]}}).is_string());
    ok("vault_search", {{"query", "example.com"}, {"limit", 5}});
    ok("vault_get_last_sync");
    // The hotkey shows and hides the overlay; showing it revalidates the session.
    request({{"hotkey", "pressed"}});
    request({{"hotkey", "released"}});
    request({{"hotkey", "pressed"}});
    ok("settings_get_snapshot");
    ok("settings_set_session_ttl_min", {{"minutes", n % 2 == 0 ? 240 : 1440}});
    const std::string session = "soak-" + std::to_string(n);
    ok("settings_hotkey_workflow",
       {{"action", {{"kind", "startRecording"}, {"sessionId", session}}}});
    ok("settings_hotkey_workflow",
       {{"action", {{"kind", "cancelRecording"}, {"sessionId", session}}}});
    if (n % 5 == 4) ok("vault_refresh");
    request({{"wait", "idle"}});
  }

  void sign_out() {
    ok("bw_logout");
    const json locked = invoke("vault_search", {{"query", "service"}});
    ASSERT_TRUE(locked.contains("err") && locked["err"].is_object()) << locked.dump();
  }

  // The session's time-to-live runs out on the driven clock.
  void expire() {
    request({{"clock", {{"advance_ms", 1441LL * 60 * 1000}}}});
    const json locked = invoke("vault_copy_password", {{"itemId", "x"}});
    ASSERT_TRUE(locked.contains("err") && locked["err"].is_object()) << locked.dump();
  }

 private:
  json request(json line) {
    ++requests_;
    return h_.request(std::move(line));
  }
  json invoke(const std::string& command, json args = json::object()) {
    ++requests_;
    return h_.invoke(command, std::move(args));
  }
  json ok(const std::string& command, json args = json::object()) {
    ++requests_;
    return h_.ok(command, std::move(args));
  }

  Harness& h_;
  std::size_t requests_ = 0;
};

TEST(HarnessSoak, MixedRequestsHoldTheirMemory) {
  FakeBw bw;
  bw.serve_unlocked_vault(kSessionKey, listing());
  bw.on({"logout"}, FakeBwResponse{"You have logged out."});
  bw.otherwise(FakeBwResponse{"", "not today", 1});
  Harness h(HarnessOptions{{{"ASAN_OPTIONS", sanitizer_options()}},
                           R"({"terms":{"version":")" + kTerms +
                               R"(","accepted_at":"1"},"session_ttl_min":null,)"
                               R"("hotkey":null})"});
  ASSERT_TRUE(h.ready());

  const auto duration = soak_duration();
  const auto start = Clock::now();
  std::optional<std::size_t> early_kib;
  std::vector<std::size_t> tenths_kib;  // the resident size at the end of each tenth
  Driver driver(h);
  driver.unlock();
  if (::testing::Test::HasFatalFailure()) return;
  std::size_t rounds = 0;
  while (Clock::now() < start + duration) {
    driver.round(rounds);
    if (rounds % 7 == 6) {
      driver.sign_out();
      driver.unlock();
    } else if (rounds % 11 == 10) {
      driver.expire();
      driver.unlock();
    }
    if (::testing::Test::HasFatalFailure()) return;
    ++rounds;
    if (Clock::now() >= start + duration * (tenths_kib.size() + 1) / 10) {
      tenths_kib.push_back(resident_kib(h.pid()));
      if (!early_kib) early_kib = tenths_kib.front();
    }
  }
  const std::size_t end_kib = resident_kib(h.pid());
  ASSERT_TRUE(early_kib.has_value());
  std::cout << "soak: " << duration.count() << " s, " << rounds << " rounds, " << driver.requests()
            << " requests; resident " << *early_kib / 1024 << " MiB after " << duration.count() / 10
            << " s, " << end_kib / 1024 << " MiB at the end; by tenths (MiB):";
  for (const std::size_t kib : tenths_kib) std::cout << ' ' << kib / 1024;
  std::cout << '\n';
  // Room for the allocator's and the sanitizer's own bookkeeping, nothing more.
  EXPECT_LE(end_kib, *early_kib + *early_kib / 10 + 8 * 1024);
}

}  // namespace
}  // namespace brisko::testing

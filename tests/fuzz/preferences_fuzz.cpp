// The strict preferences reader: whatever it accepts is JSON to nlohmann too (but for what
// nlohmann refuses that the grammar allows), and the record it
// gives survives the round trip: written as the program writes it, it reads back the same.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/preferences/preferences_store.hpp"
#include "fuzz_support.hpp"
#include "json_quirks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = brisko::parse_preferences(text);
  if (!read) return 0;
  // Unknown keys are skipped whatever they hold, so what nlohmann refuses there can pass.
  FUZZ_CHECK(nlohmann::json::accept(text) || brisko::fuzz::nlohmann_refuses_overflow(text) ||
             brisko::fuzz::nlohmann_refuses_lone_surrogate(text));
  const std::string written = brisko::serialize_preferences(*read);
  const auto again = brisko::parse_preferences(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *read);
  FUZZ_CHECK(brisko::serialize_preferences(*again) == written);
  return 0;
}

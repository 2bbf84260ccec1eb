// The `bw status` reader: any bytes give a status or "invalid_output", never a crash. Its JSON
// reader (nlohmann) is held against our strict listing reader on the same decoded, trimmed text:
// both accept the same texts, and the status fields are the root object's string members.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bw/bw_status.hpp"
#include "bw/listing_json.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "json_quirks.hpp"

namespace {

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto status = brisko::parse_bw_status(input);
  const std::string decoded = brisko::decode_utf8_lossy(input);
  const std::string_view text = brisko::trim_unicode(decoded);

  if (!status.ok()) {
    FUZZ_CHECK(status.error().kind == "invalid_output");
    if (text.empty()) return 0;
    FUZZ_CHECK(!nlohmann::json::accept(text) || brisko::fuzz::nlohmann_reads_past_strictness(text));
    FUZZ_CHECK(!brisko::read_bw_item_listing(text).ok() ||
               brisko::fuzz::nlohmann_refuses_overflow(text));
    return 0;
  }
  FUZZ_CHECK(!text.empty());
  FUZZ_CHECK(brisko::read_bw_item_listing(text).ok() ||
             brisko::fuzz::nlohmann_reads_past_strictness(text));
  const auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) {
    FUZZ_CHECK(*status == brisko::BwStatus{});
    return 0;
  }
  FUZZ_CHECK(status->status == string_member(value, "status").value_or("unknown"));
  FUZZ_CHECK(status->user_email == string_member(value, "userEmail"));
  FUZZ_CHECK(status->server_url == string_member(value, "serverUrl"));
  (void)brisko::to_json(*status).dump();
  return 0;
}

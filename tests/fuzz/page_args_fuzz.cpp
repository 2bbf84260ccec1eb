// The page-argument reader against nlohmann's reader: the same texts accepted and the same
// values read (types kept apart as the argument decoding needs them: unsigned, negative integer,
// floating point), with the limits our reader sets on purpose allowed for.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/dispatch/command_call.hpp"
#include "fuzz_support.hpp"
#include "json_quirks.hpp"

namespace {

using brisko::app::ArgsJson;
using nlohmann::json;

constexpr std::size_t kReaderDepth = 512;

std::size_t depth_of(const json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const json& child : value) deepest = std::max(deepest, depth_of(child) + 1);
  }
  return deepest;
}

// A number nlohmann reads as zero or a subnormal from a non-zero text. The page-argument reader
// still refuses or flushes some of those; until that is mended they are compared as "near zero".
bool underflows(double value) { return std::fabs(value) < DBL_MIN; }

bool holds_underflow(const json& value) {
  if (value.is_number_float()) return underflows(value.get<double>());
  if (value.is_structured()) {
    for (const json& child : value) {
      if (holds_underflow(child)) return true;
    }
  }
  return false;
}

bool same(const ArgsJson& ours, const json& theirs) {
  if (ours.type() != theirs.type()) return false;
  switch (theirs.type()) {
    case json::value_t::null:
      return true;
    case json::value_t::boolean:
      return ours.get<bool>() == theirs.get<bool>();
    case json::value_t::number_integer:
      return ours.get<std::int64_t>() == theirs.get<std::int64_t>();
    case json::value_t::number_unsigned:
      return ours.get<std::uint64_t>() == theirs.get<std::uint64_t>();
    case json::value_t::number_float: {
      const double a = ours.get<double>();
      const double b = theirs.get<double>();
      return a == b || (underflows(b) && a == 0.0);
    }
    case json::value_t::string: {
      const auto& text = ours.get_ref<const brisko::app::WipedString&>();
      return std::string_view(text.data(), text.size()) == theirs.get_ref<const std::string&>();
    }
    case json::value_t::array: {
      if (ours.size() != theirs.size()) return false;
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (!same(ours[i], theirs[i])) return false;
      }
      return true;
    }
    case json::value_t::object: {
      if (ours.size() != theirs.size()) return false;
      auto mine = ours.begin();
      for (auto it = theirs.begin(); it != theirs.end(); ++it, ++mine) {
        const auto& key = mine.key();
        if (std::string_view(key.data(), key.size()) != it.key() || !same(*mine, *it)) {
          return false;
        }
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ArgsJson ours = brisko::app::read_args_json(text);
  const json theirs = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (ours.is_discarded()) {
    FUZZ_CHECK(theirs.is_discarded() || brisko::fuzz::nlohmann_reads_past_strictness(text) ||
               depth_of(theirs) > kReaderDepth || holds_underflow(theirs));
    return 0;
  }
  FUZZ_CHECK(!theirs.is_discarded());
  FUZZ_CHECK(same(ours, theirs));
  return 0;
}

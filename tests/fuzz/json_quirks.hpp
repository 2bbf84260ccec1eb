#pragma once

// Where nlohmann's reader departs from strict RFC 8259 and ours do not. A fuzz target that holds
// one of our readers against nlohmann's excuses a disagreement only for these inputs.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace brisko::fuzz {

// nlohmann skips a leading byte-order mark and ends the text at a NUL byte.
inline bool nlohmann_reads_past_strictness(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
}

// Whether nlohmann refuses the text with an error that mentions `reason`. Asked only where the
// readers disagree: exceptions are slow, and most fuzz inputs are invalid.
inline bool nlohmann_refuses_for(std::string_view text, std::string_view reason) {
  try {
    (void)nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return std::string_view(error.what()).find(reason) != std::string_view::npos;
  }
  return false;
}

// nlohmann refuses a number too large for a double, which the grammar allows.
inline bool nlohmann_refuses_overflow(std::string_view text) {
  return nlohmann_refuses_for(text, "number overflow");
}

// nlohmann refuses a \u escape of a lone surrogate, which the grammar allows (a reader that skips
// what it does not know, such as an unknown preferences key, need not decode it).
inline bool nlohmann_refuses_lone_surrogate(std::string_view text) {
  return nlohmann_refuses_for(text, "surrogate");
}

}  // namespace brisko::fuzz

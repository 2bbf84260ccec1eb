#pragma once

#include <string_view>
#include <type_traits>

namespace brisko {

// Where a JSON string's decoded bytes go. Built over a std::string, a SecretString or any text
// with append(std::string_view), so a secret is decoded straight into the caller's own buffer;
// the default one only validates.
class JsonStringSink {
 public:
  JsonStringSink() = default;
  template <typename Out>
  requires(!std::is_same_v<std::remove_cv_t<Out>, JsonStringSink>) explicit JsonStringSink(Out& out)
      : target_(&out), append_([](void* target, std::string_view bytes) {
          static_cast<Out*>(target)->append(bytes);
        }) {}

  void append(std::string_view bytes) const {
    if (append_ != nullptr && !bytes.empty()) append_(target_, bytes);
  }

 private:
  void* target_ = nullptr;
  void (*append_)(void*, std::string_view) = nullptr;
};

// What an escaped UTF-16 surrogate without its pair does: refuse the string, or decode as U+FFFD
// and say so in the scan's result.
enum class LoneSurrogates { kRefuse, kReplace };

enum class JsonStringFault {
  kNone,
  kUnterminatedString,  // at the opening quote
  kControlCharacter,    // at the character
  kUnterminatedEscape,  // at the backslash
  kInvalidEscape,       // at the backslash
  kBadHexDigits,        // at the backslash of the \u escape
  kUnpairedSurrogate,   // at the backslash of the first \u escape
};

struct JsonStringScan {
  JsonStringFault fault = JsonStringFault::kNone;
  const char* at = nullptr;
  bool replaced_lone_surrogate = false;

  explicit operator bool() const noexcept { return fault == JsonStringFault::kNone; }
};

// Scans the string token whose opening quote is at `p`, decoding it into `sink` as UTF-8. On
// success `p` stands after the closing quote. The text is taken to be valid UTF-8 already.
JsonStringScan scan_json_string(const char*& p, const char* end, JsonStringSink sink,
                                LoneSurrogates lone = LoneSurrogates::kRefuse);

// The first '"', '\\' or control character at or after `p` (or `end`), eight bytes a step.
const char* skip_json_plain_run(const char* p, const char* end) noexcept;

}  // namespace brisko

#include "bw/key_shaped_runs.hpp"

namespace brisko {
namespace {

bool is_base64_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

std::string mask_key_shaped_runs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && is_base64_char(text[end])) ++end;
    if (end == at) {
      out.push_back(text[at++]);
      continue;
    }
    // Only whole runs are copied, so no piece of a key passes through `out` before it is masked.
    if (end - at >= kKeyShapedRunBytes) {
      out.append(kMaskedRun);
    } else {
      out.append(text.substr(at, end - at));
    }
    at = end;
  }
  return out;
}

}  // namespace brisko

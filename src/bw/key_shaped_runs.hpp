#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brisko {

// The shortest run of base64 characters taken for a key: a session key is 88 of them, while the
// words and numbers of `bw`'s messages stay well below this.
inline constexpr std::size_t kKeyShapedRunBytes = 20;

// What stands in a message where a key-shaped run was.
inline constexpr std::string_view kMaskedRun = "[hidden]";

// `text` with every run of kKeyShapedRunBytes or more base64 characters (A-Z, a-z, 0-9, "+", "/"
// and the padding "=") replaced by kMaskedRun: for a message that quotes `bw`'s output, where a
// session key can stand, on its way to a page.
std::string mask_key_shaped_runs(std::string_view text);

}  // namespace brisko

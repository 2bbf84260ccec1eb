#pragma once

#include <optional>
#include <string_view>

#include "bw/bw_runner.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// A session key as `bw` prints it: at least 20 characters, each one of A-Z, a-z, 0-9, "+", "/",
// "=".
bool is_session_key_candidate(std::string_view text) noexcept;

// Finds the session key in text that `bw` printed: the value assigned to BW_SESSION when it is a
// key, else the first white-space-separated word that is one. None when there is no key.
std::optional<SecretString> parse_session_token(std::string_view text);

// The key from standard output, else from standard error; each decoded as lossy UTF-8.
std::optional<SecretString> extract_session_token(const BwOutput& output);

}  // namespace brisko

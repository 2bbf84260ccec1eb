/*
 * Parses an absolute URL, along the lines of the WHATWG URL standard, into a scheme, an optional
 * host, a path and an optional query. parse_absolute_url first strips the input with preprocess.
 * One Parser then walks it once with a cursor: the scheme, then an authority chosen by the kind of
 * scheme, then either a hierarchical path with dot segments resolved or an opaque path, then the
 * query. Userinfo and the fragment are never stored, since every stage stops at '#'. Any failure
 * gives none, which callers read as "not a URL".
 */
#include "totp/url.hpp"

#include <array>
#include <vector>

#include "core/text.hpp"
#include "totp/percent_encoding.hpp"
#include "totp/url_host.hpp"

namespace brisko {
namespace {

bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Special schemes accept '\' as a slash, require a host and always have a path.
bool is_special_scheme(std::string_view scheme) noexcept {
  constexpr std::array<std::string_view, 6> kSpecial = {"ftp",   "file", "http",
                                                        "https", "ws",   "wss"};
  for (const std::string_view s : kSpecial) {
    if (scheme == s) return true;
  }
  return false;
}

// Leading and trailing C0 controls and spaces go, and every tab and newline anywhere.
SecretString preprocess(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  SecretString out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    // Inner tabs and newlines vanish, so "otp\nauth:" reads as "otpauth:".
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out.push_back(text[i]);
  }
  return out;
}

bool is_single_dot(std::string_view s) noexcept {
  return s == "." || equals_ignore_ascii_case(s, "%2e");
}

bool is_double_dot(std::string_view s) noexcept {
  // '%2e' is an encoded dot, so encoded and mixed spellings of ".." count too.
  return s == ".." || equals_ignore_ascii_case(s, ".%2e") || equals_ignore_ascii_case(s, "%2e.") ||
         equals_ignore_ascii_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) noexcept {
  // For example "C:" or "c|".
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

class Parser {
 public:
  explicit Parser(std::string_view input) : in_(input) {}

  std::optional<ParsedUrl> run() {
    if (!parse_scheme()) return std::nullopt;
    special_ = is_special_scheme(url_.scheme.view());
    // The scheme decides the layout: file, another special scheme, a non-special scheme with a
    // "//" authority, one with a path, or an opaque path such as "steam:SECRET".
    if (url_.scheme.view() == "file") {
      if (!parse_file_authority()) return std::nullopt;
      parse_path_and_rest();
    } else if (special_) {
      while (is_slash(peek())) ++p_;
      if (!parse_authority()) return std::nullopt;
      parse_path_and_rest();
    } else if (peek() == '/' && peek(1) == '/') {
      p_ += 2;
      if (!parse_authority()) return std::nullopt;
      parse_path_and_rest();
    } else if (peek() == '/') {
      parse_path_and_rest();
    } else {
      parse_opaque_path();
    }
    // url_ is moved out, so run is single-use.
    return std::move(url_);
  }

 private:
  [[nodiscard]] char peek(std::size_t ahead = 0) const noexcept {
    // Past the end it returns '\0' instead of reading out of range.
    return p_ + ahead < in_.size() ? in_[p_ + ahead] : '\0';
  }
  [[nodiscard]] bool at_end() const noexcept { return p_ >= in_.size(); }
  [[nodiscard]] bool is_slash(char c) const noexcept { return c == '/' || (special_ && c == '\\'); }
  [[nodiscard]] bool ends_authority(std::size_t i) const noexcept {
    return i >= in_.size() || in_[i] == '?' || in_[i] == '#' || is_slash(in_[i]);
  }

  bool parse_scheme() {
    // A scheme is a letter followed by letters, digits, '+', '-' or '.', up to a ':'; without that
    // ':' the text is not a URL.
    if (at_end() || !is_ascii_alpha(peek())) return false;
    while (!at_end()) {
      const char c = peek();
      if (c == ':') {
        ++p_;
        return true;
      }
      if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
        return false;
      url_.scheme.push_back(ascii_lower(c));
      ++p_;
    }
    return false;
  }

  // userinfo@host:port up to the first "/", "?", "#" (or "\" for special schemes).
  bool parse_authority() {
    std::size_t end = p_;
    while (!ends_authority(end)) ++end;
    const std::string_view authority = in_.substr(p_, end - p_);
    p_ = end;
    // The last '@' ends the userinfo, which is dropped ("a@b@c" keeps host "c"); an '@' with
    // nothing after it fails.
    const std::size_t at = authority.rfind('@');
    std::string_view host_port = authority;
    if (at != std::string_view::npos) {
      host_port = authority.substr(at + 1);
      if (host_port.empty()) return false;
    }
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    // The first ':' outside brackets starts the port, so "[::1]:8080" keeps the IPv6 colons in the
    // host.
    for (std::size_t i = 0; i < host_port.size(); ++i) {
      if (host_port[i] == '[') in_brackets = true;
      if (host_port[i] == ']') in_brackets = false;
      if (host_port[i] == ':' && !in_brackets) {
        colon = i;
        break;
      }
    }
    const std::string_view host_text = host_port.substr(0, colon);
    // Special schemes need a host, and so does any authority with a port.
    if (host_text.empty() && (special_ || colon != std::string_view::npos)) return false;
    if (colon != std::string_view::npos && !is_valid_port(host_port.substr(colon + 1)))
      return false;
    auto host = parse_url_host(host_text, special_);
    if (!host) return false;
    url_.host = std::move(*host);
    return true;
  }

  // An empty port is valid. The value is checked against 65535 after each digit, so long digit
  // strings cannot overflow.
  static bool is_valid_port(std::string_view port) noexcept {
    unsigned long value = 0;
    for (const char c : port) {
      if (!is_ascii_digit(c)) return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    return true;
  }

  // "file:" with "//" (or "\\") has a host up to the next separator; "localhost" means none.
  bool parse_file_authority() {
    // Without two slashes, a file URL has an empty host and the rest is its path.
    if (!(is_slash(peek()) && is_slash(peek(1)))) {
      url_.host = SecretString();
      return true;
    }
    p_ += 2;
    std::size_t end = p_;
    while (!ends_authority(end)) ++end;
    const std::string_view host_text = in_.substr(p_, end - p_);
    if (is_windows_drive_letter(host_text)) {
      url_.host = SecretString();
      return true;  // the drive letter starts the path
    }
    p_ = end;
    if (host_text.empty()) {
      url_.host = SecretString();
      return true;
    }
    auto host = parse_url_host(host_text, true);
    if (!host) return false;
    // "localhost" becomes the empty host.
    if (host->view() == "localhost") host->clear();
    url_.host = std::move(*host);
    return true;
  }

  void parse_path_and_rest() {
    SecretString segment;
    std::vector<SecretString> segments;
    // Special schemes always have a path ("/" at least); the others only when one starts here.
    const bool starts_with_slash = is_slash(peek());
    if (starts_with_slash) ++p_;
    const bool has_path = special_ || starts_with_slash;
    while (has_path) {
      const char c = peek();
      if (at_end() || is_slash(c) || c == '?' || c == '#') {
        const bool more = !at_end() && is_slash(c);
        // ".." drops the previous segment, and at the end of the path it leaves an empty one, so
        // "/a/b/.." gives "/a/" and "/a/../b" gives "/b".
        if (is_double_dot(segment.view())) {
          if (!segments.empty()) segments.pop_back();
          if (!more) segments.emplace_back();
        } else if (is_single_dot(segment.view())) {
          if (!more) segments.emplace_back();
        } else {
          segments.push_back(std::move(segment));
        }
        segment = SecretString();
        if (!more) break;
        ++p_;
        continue;
      }
      // Bytes are stored under the Path set, so a space becomes %20; existing "%XX" escapes pass
      // through unchanged because '%' is not in the set.
      append_percent_encoded(segment, c, PercentEncodeSet::Path);
      ++p_;
    }
    // When has_path is false, segments stays empty and the path stays empty.
    for (const SecretString& s : segments) {
      url_.path.push_back('/');
      url_.path.append(s.view());
    }
    parse_query();
  }

  void parse_opaque_path() {
    while (!at_end() && peek() != '?' && peek() != '#') {
      // An opaque path keeps '/' and every printable byte; only controls and non-ASCII bytes are
      // encoded.
      append_percent_encoded(url_.path, peek(), PercentEncodeSet::C0Control);
      ++p_;
    }
    parse_query();
  }

  void parse_query() {
    if (at_end() || peek() != '?') return;
    ++p_;
    SecretString query;
    // Special schemes also encode the apostrophe in queries.
    const auto set = special_ ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
    while (!at_end() && peek() != '#') {
      append_percent_encoded(query, peek(), set);
      ++p_;
    }
    // A '?' with nothing after it still gives a present, empty query.
    url_.query = std::move(query);
  }

  // in_ only views the preprocessed SecretString owned by parse_absolute_url, which outlives the
  // Parser.
  std::string_view in_;
  std::size_t p_ = 0;
  bool special_ = false;
  ParsedUrl url_;
};

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view text) {
  // input must stay alive for the whole run, since the Parser keeps only a view of it.
  const SecretString input = preprocess(text);
  return Parser(input.view()).run();
}

}  // namespace brisko

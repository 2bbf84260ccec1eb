// Session key extraction from what `bw unlock` and `bw login` print: the input is standard output
// and standard error, split at the first NUL byte. A key found is a key candidate that occurs in
// the decoded stream it came from; standard error is read only when standard output holds none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bw/session_key.hpp"
#include "core/text.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brisko::fuzz::InputSplitter input(data, size);
  const std::string_view out = input.take_until('\0');
  const std::string_view err = input.rest();

  brisko::BwOutput output;
  output.stdout_bytes = brisko::SecretString(out);
  output.stderr_bytes = brisko::SecretString(err);
  const auto key = brisko::extract_session_token(output);

  const auto from_out = brisko::parse_session_token(brisko::decode_utf8_lossy(out));
  const auto from_err = brisko::parse_session_token(brisko::decode_utf8_lossy(err));
  if (from_out) {
    FUZZ_CHECK(key && key->view() == from_out->view());
    FUZZ_CHECK(brisko::decode_utf8_lossy(out).find(key->view()) != std::string::npos);
  } else if (from_err) {
    FUZZ_CHECK(key && key->view() == from_err->view());
    FUZZ_CHECK(brisko::decode_utf8_lossy(err).find(key->view()) != std::string::npos);
  } else {
    FUZZ_CHECK(!key);
  }
  if (key) FUZZ_CHECK(brisko::is_session_key_candidate(key->view()));
  return 0;
}

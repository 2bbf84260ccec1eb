#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/command_error.hpp"
#include "core/result.hpp"
#include "core/secret_string.hpp"

namespace brisko {

// The cloud servers the API-key sign-in chooses from (build settings, see the top CMakeLists.txt).
extern const std::string_view kUsCloudServerUrl;
extern const std::string_view kEuCloudServerUrl;

// The server URL for a region the user picked: "us"/"usa" or "eu", blanks around and ASCII case
// aside. None for any other text, the empty one included.
std::optional<std::string_view> region_server_url(std::string_view region);

struct LoginRequest {
  std::string email;
  SecretString password;
  std::optional<std::string> method;  // two-step method
  std::optional<std::string> code;    // two-step code
};

// `bw login` with e-mail and master password (handed over as BW_PASSWORD only): the session key
// it prints.
Result<SecretString> run_bw_login(const LoginRequest& request);

// `bw config server` for the region's server, then `bw login --apikey` with the key handed over
// as BW_CLIENTID / BW_CLIENTSECRET: the server URL signed in to. Prints no session key.
Result<std::string_view> run_bw_login_apikey(std::string_view region, const SecretString& client_id,
                                             const SecretString& client_secret);

// `bw unlock` with the master password (handed over as BW_PASSWORD only): the session key it
// prints.
Result<SecretString> run_bw_unlock(const SecretString& password);

// `bw logout`.
Status<> run_bw_logout();

}  // namespace brisko

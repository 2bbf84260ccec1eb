#pragma once

// The terms of use: the version the program asks for, the gate every path to the overlay and to
// the settings window runs first, and the bodies of the eight terms commands. Their rejections
// are plain texts.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/application/app.hpp"
#include "app/preferences/user_preferences.hpp"
#include "core/result.hpp"
#include "manifest/shared_facts.hpp"
#include "platform/clock.hpp"

namespace brisko::app {

inline constexpr std::string_view CURRENT_TERMS_VERSION = manifest::kTermsVersion;
inline constexpr std::string_view kTermsAcceptedEvent = "terms-accepted";
inline constexpr std::string_view kClockBeforeEpochError =
    "second time provided was later than self";

// True when CURRENT_TERMS_VERSION is accepted. Otherwise hides "main" and "settings" (plainly: no
// event, focusability kept), opens the terms window and returns false; when the terms window
// cannot be shown, the windows that were visible are shown again.
bool ensure_terms_accepted(App& app);

struct TermsAcceptanceStatus {
  bool accepted = false;
  std::optional<std::string> accepted_at;  // none unless accepted
  friend bool operator==(const TermsAcceptanceStatus&, const TermsAcceptanceStatus&) = default;
};
// {"accepted","accepted_at"}
nlohmann::ordered_json to_json(const TermsAcceptanceStatus& status);

bool terms_is_accepted(PreferencesState& preferences, std::string_view version);
TermsAcceptanceStatus terms_get_acceptance_status(PreferencesState& preferences,
                                                  std::string_view version);
Status<std::string> terms_save_acceptance(PreferencesState& preferences, std::string version,
                                          std::string accepted_at);
// Stores the version with the wall clock's Unix seconds as the acceptance time.
Status<std::string> terms_accept(PreferencesState& preferences, const platform::Clock& clock,
                                 std::string version);
// terms_accept, then "terms-accepted", the terms window hidden and the overlay shown (no gate,
// no "overlay-shown", no revalidation).
Status<std::string> terms_accept_and_continue(App& app, PreferencesState& preferences,
                                              std::string version);
Status<std::string> terms_clear_acceptance(PreferencesState& preferences);
// "terms-accepted" and the overlay shown, whatever is stored.
void terms_notify_accepted(App& app);
// Hides the terms window when CURRENT_TERMS_VERSION is accepted; returns whether it is.
bool terms_dismiss_if_accepted(App& app);

}  // namespace brisko::app

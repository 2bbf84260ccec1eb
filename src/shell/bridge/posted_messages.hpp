#pragma once

// The page protocol over a message channel instead of scripts (WebView2: the page posts with
// window.chrome.webview.postMessage, the shell answers with PostWebMessageAsJson). The page posts
// the same {id, cmd, args, secret?} object as over WebKit's message handler; the shell's
// settle and event scripts travel as {"settle": [id, ok, value]} and {"event": [name, payload]},
// which core.js applies to __settle and __event. A page's scripts may not evaluate text (the
// pages' content security policy has no 'unsafe-eval'), so the shell posts data, not code.

#include <optional>
#include <string_view>

#include "core/secret_string.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace brisko::shell::bridge {

// The openings of the two scripts the bridge hands its host; each ends with ");".
inline constexpr std::string_view kSettleScriptStart = "window.__BRISKO__.__settle(";
inline constexpr std::string_view kEventScriptStart =
    "window.__BRISKO__&&window.__BRISKO__.__event(";

// A page's posted message as JSON text: an object of the members id (a whole number), cmd,
// args and secret (strings), each at most once, and no others. None for any other text. The
// argument and secret strings are decoded straight into wiped buffers.
std::optional<PageMessage> decode_posted_message(std::string_view json);

// The message that carries one of the bridge's settle or event scripts; none for any other text.
// Built in a SecretString: a reply may carry a copied secret.
std::optional<SecretString> posted_message_for_script(const SecretString& script);

}  // namespace brisko::shell::bridge

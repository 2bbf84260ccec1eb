/*
 * Holds the one table of the shell's page-side operations, each with the windows allowed to call
 * it and the handler that carries it out, plus the checks that guard it. run_page_operation checks
 * the call first through is_call_granted, which needs an app-origin page, a known window label
 * whose bit is in the entry's mask and, for the URL opener, a URL on the allow list. It then hands
 * the call to the handler, or refuses it. Each handler answers through OperationCall::reply, using
 * the bridge's identity and subscriptions or the PageHost primitives.
 */
#include "shell/bridge/page_operations.hpp"

#include <array>

#include "manifest/app_manifest.hpp"
#include "shell/bridge/page_bridge.hpp"

namespace brisko::shell::bridge {
namespace {

// One-letter aliases for the grant bits, so each table row stays on one line.
constexpr std::uint8_t M = kGrantMain;
constexpr std::uint8_t S = kGrantSettings;
constexpr std::uint8_t T = kGrantTerms;
constexpr std::uint8_t All = kGrantAll;

// Serialises the text as a quoted, escaped JSON string, so names, versions and refusal messages
// reach the page as JSON values.
std::string json_text(std::string_view text) { return nlohmann::json(text).dump(); }

void invalid_arguments(const OperationCall& call) {
  call.refuse("invalid arguments for " + call.operation);
}

PageHost& host(const OperationCall& call) { return call.bridge.host(); }

// JSON literals, not C++ text: the page parses the reply as JSON.
const char* json_bool(bool value) { return value ? "true" : "false"; }

// Turns a host Status into the call's single answer: success resolves with null and a failure
// refuses with the host's error text.
void answer(const OperationCall& call, const Status<std::string>& done) {
  if (done) {
    call.resolve("null");
  } else {
    call.refuse(done.error());
  }
}

void app_name(const OperationCall& call) {
  call.resolve(json_text(call.bridge.identity().display_name));
}

void app_version(const OperationCall& call) {
  call.resolve(json_text(call.bridge.identity().version));
}

void app_identifier(const OperationCall& call) {
  call.resolve(json_text(call.bridge.identity().identifier));
}

// Serves both event:listen and event:unlisten; the operation name picks whether the subscription
// is added or removed.
void event_listen(const OperationCall& call) {
  const auto event = call.text_arg("event");
  if (!event) return invalid_arguments(call);
  call.bridge.subscribe(call.label, *event, call.operation == "event:listen");
  call.resolve("null");
}

// Serves event:emit and event:emit_to; only emit_to needs a target label. A missing payload is
// sent as JSON null, and any other payload is passed on re-serialised.
void event_emit(const OperationCall& call) {
  const bool to_one = call.operation == "event:emit_to";
  const auto event = call.text_arg("event");
  const auto target = call.text_arg("target");
  if (!event || (to_one && !target)) return invalid_arguments(call);
  const auto payload = call.args.find("payload");
  const std::string payload_json = payload == call.args.end() ? "null" : payload->dump();
  // Answers before emitting, so the caller's reply reaches the host ahead of any event script,
  // including one for its own window.
  call.resolve("null");
  if (to_one) {
    call.bridge.emit(*target, *event, payload_json);
  } else {
    call.bridge.emit_to_all(*event, payload_json);
  }
}

void window_show(const OperationCall& call) {
  host(call).show_window(call.label);
  call.resolve("null");
}

void window_hide(const OperationCall& call) {
  host(call).hide_window(call.label);
  call.resolve("null");
}

void window_set_focus(const OperationCall& call) {
  host(call).focus_window(call.label);
  call.resolve("null");
}

void window_is_visible(const OperationCall& call) {
  call.resolve(json_bool(host(call).window_visible(call.label)));
}

void window_is_focused(const OperationCall& call) {
  call.resolve(json_bool(host(call).window_focused(call.label)));
}

void window_scale_factor(const OperationCall& call) {
  call.resolve(std::to_string(host(call).scale_factor(call.label)));
}

// Physical pixels, as a page divides by the scale factor to get logical ones.
void window_inner_size(const OperationCall& call) {
  const PixelSize size = host(call).inner_size(call.label);
  // Replies with an object such as {"width":2560,"height":1440}.
  call.resolve(nlohmann::json{{"width", size.width}, {"height", size.height}}.dump());
}

// Width and height must both be JSON numbers; "type" defaults to logical, and anything other than
// the string "Physical" counts as logical.
void window_set_size(const OperationCall& call) {
  const auto width = call.args.find("width");
  const auto height = call.args.find("height");
  if (width == call.args.end() || height == call.args.end() || !width->is_number() ||
      !height->is_number()) {
    return invalid_arguments(call);
  }
  double w = width->get<double>();
  double h = height->get<double>();
  if (call.text_arg("type").value_or("Logical") == "Physical") {
    // The scale factor is an integer here. For example, 2560x1440 physical at scale 2 becomes
    // 1280x720 logical.
    const int scale = host(call).scale_factor(call.label);
    w /= scale;
    h /= scale;
  }
  // Written as a negated range test so a NaN also fails. Sizes outside 1..16384 logical pixels are
  // refused instead of being passed to the host.
  if (!(w >= 1.0 && h >= 1.0 && w <= 16384.0 && h <= 16384.0)) {
    return call.refuse("invalid size for " + call.operation);
  }
  // Rounds to the nearest pixel: 1279.6 becomes 1280 and 1279.4 becomes 1279.
  host(call).set_inner_size(call.label, static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
  call.resolve("null");
}

void window_start_dragging(const OperationCall& call) {
  answer(call, host(call).start_dragging(call.label));
}

void window_toggle_maximize(const OperationCall& call) {
  host(call).toggle_maximize(call.label);
  call.resolve("null");
}

// Answered first: the close may end the page that waits for the answer.
void window_close(const OperationCall& call) {
  call.resolve("null");
  host(call).close_window(call.label);
}

void window_destroy(const OperationCall& call) {
  // Answered first for the same reason as window_close.
  call.resolve("null");
  host(call).destroy_window(call.label);
}

void clipboard_write_text(const OperationCall& call) {
  // The text to copy travels in the message's secret, not in args, so a call without it is
  // malformed.
  if (!call.secret) return invalid_arguments(call);
  answer(call, host(call).write_clipboard(*call.secret));
}

void autostart(const OperationCall& call) {
  // Any operation other than enable or disable (here autostart:is_enabled) is a query.
  const AutostartChange change = call.operation == "autostart:enable"    ? AutostartChange::kEnable
                                 : call.operation == "autostart:disable" ? AutostartChange::kDisable
                                                                         : AutostartChange::kQuery;
  auto enabled = host(call).change_autostart(change);
  if (!enabled) return call.refuse(enabled.error());
  // Only the query reports the state; enable and disable resolve with null even though the host
  // returns the new state.
  call.resolve(change == AutostartChange::kQuery ? json_bool(*enabled) : "null");
}

void opener_open_url(const OperationCall& call) {
  // Dereferencing is sound only because run_page_operation reaches here after is_call_granted,
  // which refuses this operation when "url" is not a string.
  answer(call, host(call).open_url(*call.text_arg("url")));
}

// Each row gives the operation name, the windows that may call it and its handler. Both
// is_call_granted and run_page_operation scan the rows in order, so the first row with a matching
// name decides. Rows with kNotOffered are granted but still end in a "not offered" refusal.
constexpr std::array kOperations = std::to_array<PageOperation>({
    // application information
    {"app:name", All, app_name},
    {"app:version", All, app_version},
    {"app:identifier", All, app_identifier},
    {"app:package_type", All, kNotOffered},
    {"app:shell_version", All, kNotOffered},
    {"app:register_listener", All, kNotOffered},
    {"app:remove_listener", All, kNotOffered},
    // events between pages
    {"event:emit", All, event_emit},
    {"event:emit_to", All, event_emit},
    {"event:listen", All, event_listen},
    {"event:unlisten", All, event_listen},
    // images
    {"image:new", All, kNotOffered},
    {"image:from_bytes", All, kNotOffered},
    {"image:from_path", All, kNotOffered},
    {"image:rgba", All, kNotOffered},
    {"image:size", All, kNotOffered},
    // menus
    {"menu:new", All, kNotOffered},
    {"menu:create_default", All, kNotOffered},
    {"menu:append", All, kNotOffered},
    {"menu:prepend", All, kNotOffered},
    {"menu:insert", All, kNotOffered},
    {"menu:remove", All, kNotOffered},
    {"menu:remove_at", All, kNotOffered},
    {"menu:items", All, kNotOffered},
    {"menu:get", All, kNotOffered},
    {"menu:popup", All, kNotOffered},
    {"menu:text", All, kNotOffered},
    {"menu:set_text", All, kNotOffered},
    {"menu:is_enabled", All, kNotOffered},
    {"menu:set_enabled", All, kNotOffered},
    {"menu:is_checked", All, kNotOffered},
    {"menu:set_checked", All, kNotOffered},
    {"menu:set_accelerator", All, kNotOffered},
    {"menu:set_icon", All, kNotOffered},
    {"menu:set_as_app_menu", All, kNotOffered},
    {"menu:set_as_window_menu", All, kNotOffered},
    {"menu:set_as_help_menu", All, kNotOffered},
    {"menu:set_as_windows_menu", All, kNotOffered},
    // tray
    {"tray:new", All, kNotOffered},
    {"tray:get_by_id", All, kNotOffered},
    {"tray:remove_by_id", All, kNotOffered},
    {"tray:set_icon", All, kNotOffered},
    {"tray:set_icon_as_template", All, kNotOffered},
    {"tray:set_menu", All, kNotOffered},
    {"tray:set_show_menu_on_left_click", All, kNotOffered},
    {"tray:set_icon_folder", All, kNotOffered},
    {"tray:set_title", All, kNotOffered},
    {"tray:set_tooltip", All, kNotOffered},
    {"tray:set_visible", All, kNotOffered},
    // paths
    {"path:resolve_directory", All, kNotOffered},
    {"path:resolve", All, kNotOffered},
    {"path:normalize", All, kNotOffered},
    {"path:join", All, kNotOffered},
    {"path:dirname", All, kNotOffered},
    {"path:extname", All, kNotOffered},
    {"path:basename", All, kNotOffered},
    {"path:is_absolute", All, kNotOffered},
    // resource handles
    {"resources:close", All, kNotOffered},
    // web views
    {"webview:get_all", All, kNotOffered},
    {"webview:position", All, kNotOffered},
    {"webview:size", All, kNotOffered},
    {"webview:toggle_devtools", All, kNotOffered},
    // window queries
    {"window:get_all", All, kNotOffered},
    {"window:available_monitors", All, kNotOffered},
    {"window:current_monitor", All, kNotOffered},
    {"window:primary_monitor", All, kNotOffered},
    {"window:monitor_from_point", All, kNotOffered},
    {"window:cursor_position", All, kNotOffered},
    {"window:inner_position", All, kNotOffered},
    {"window:outer_position", All, kNotOffered},
    {"window:inner_size", All, window_inner_size},
    {"window:outer_size", All, kNotOffered},
    {"window:scale_factor", All, window_scale_factor},
    {"window:theme", All, kNotOffered},
    {"window:title", All, kNotOffered},
    {"window:is_always_on_top", All, kNotOffered},
    {"window:is_closable", All, kNotOffered},
    {"window:is_decorated", All, kNotOffered},
    {"window:is_enabled", All, kNotOffered},
    {"window:is_focused", All, window_is_focused},
    {"window:is_fullscreen", All, kNotOffered},
    {"window:is_maximizable", All, kNotOffered},
    {"window:is_maximized", All, kNotOffered},
    {"window:is_minimizable", All, kNotOffered},
    {"window:is_minimized", All, kNotOffered},
    {"window:is_resizable", All, kNotOffered},
    {"window:is_visible", All, window_is_visible},
    // the shell's double click on a drag region
    {"window:toggle_maximize", All, window_toggle_maximize},
    {"window:hide", All, window_hide},
    // URL opener
    {"opener:open_url", All, opener_open_url},
    {"opener:reveal_item_in_dir", All, kNotOffered},
    // the overlay copies every field through the clipboard
    {"clipboard:write_text", M, clipboard_write_text},
    // notifications
    {"notification:notify", M, kNotOffered},
    {"notification:show", M, kNotOffered},
    {"notification:batch", M, kNotOffered},
    {"notification:cancel", M, kNotOffered},
    {"notification:request_permission", M, kNotOffered},
    {"notification:is_permission_granted", M, kNotOffered},
    {"notification:permission_state", M, kNotOffered},
    {"notification:check_permissions", M, kNotOffered},
    {"notification:register_action_types", M, kNotOffered},
    {"notification:register_listener", M, kNotOffered},
    {"notification:get_pending", M, kNotOffered},
    {"notification:get_active", M, kNotOffered},
    {"notification:remove_active", M, kNotOffered},
    {"notification:create_channel", M, kNotOffered},
    {"notification:delete_channel", M, kNotOffered},
    {"notification:list_channels", M, kNotOffered},
    // the calling page's own window
    {"window:set_size", M, window_set_size},
    {"window:close", M | T, window_close},
    {"window:start_dragging", M | T, window_start_dragging},
    {"window:show", M, window_show},
    {"window:set_focus", M, window_set_focus},
    // the last step of a close that the terms page's close hook lets go ahead
    {"window:destroy", T, window_destroy},
    // launch at login
    {"autostart:enable", S, autostart},
    {"autostart:disable", S, autostart},
    {"autostart:is_enabled", S, autostart},
});

constexpr std::array<std::string_view, 4> kUrlAllow = {"mailto:*", "tel:*", "http://*",
                                                       "https://*"};

// Any label other than the three manifest windows gets mask 0, and is_call_granted then refuses
// every operation for it.
std::uint8_t mask_for_label(std::string_view label) {
  if (label == manifest::kMainWindowLabel) return kGrantMain;
  if (label == manifest::kSettingsWindowLabel) return kGrantSettings;
  if (label == manifest::kTermsWindowLabel) return kGrantTerms;
  return 0;
}

}  // namespace

std::span<const PageOperation> page_operations() { return kOperations; }

std::span<const std::string_view> url_allow_patterns() { return kUrlAllow; }

// Keeps the last star and the text position it last absorbed up to; on a mismatch it lets that
// star swallow one more character and retries. For example, "a*b" against "axb": 'a' matches, the
// star records resume=1, 'x' fails against 'b', and the back-track sets t=2, where 'b' matches and
// both ends are reached.
bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one back-track point: linear in practice, no recursion.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_call_granted(const PageCall& call) {
  // Pages navigated away from the embedded assets get no shell operation, whichever window they
  // are in.
  if (!call.from_app_origin) return false;
  const std::uint8_t caller = mask_for_label(call.window_label);
  if (caller == 0) return false;
  bool listed = false;
  for (const PageOperation& grant : kOperations) {
    if (grant.operation == call.operation) {
      listed = (grant.windows & caller) != 0;
      break;
    }
  }
  // An operation absent from the table is refused like one whose mask excludes the caller.
  if (!listed) return false;
  if (call.operation == kOpenUrlOperation) {
    if (!call.url) return false;
    for (std::string_view pattern : kUrlAllow) {
      if (glob_matches(pattern, *call.url)) return true;
    }
    return false;
  }
  return true;
}

void OperationCall::refuse(const std::string& text) const { reply(false, json_text(text)); }

// Returns nothing when the key is absent or holds a non-string, so a number given for "event" or
// "url" counts as missing.
std::optional<std::string> OperationCall::text_arg(const char* key) const {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void run_page_operation(const OperationCall& call, bool from_app_origin) {
  const std::string& op = call.operation;
  // The URL is extracted only for the opener; every other operation is checked with no URL.
  const std::optional<std::string> url =
      op == kOpenUrlOperation ? call.text_arg("url") : std::nullopt;
  const PageCall check{op, call.label, from_app_origin,
                       url ? std::optional<std::string_view>(*url) : std::nullopt};
  if (!is_call_granted(check)) {
    if (url && is_call_granted({op, call.label, from_app_origin, "https://"})) {
      return call.refuse(op + " is not allowed for the URL \"" + *url + "\"");
    }
    return call.refuse(op + " is not allowed on window \"" + call.label + "\"");
  }
  for (const PageOperation& entry : kOperations) {
    // The first row with this name and a handler runs; when the row has kNotOffered, the loop
    // falls through to the refusal below.
    if (entry.operation == op && entry.handler != kNotOffered) return entry.handler(call);
  }
  call.refuse(op + " is not offered by this shell");
}

}  // namespace brisko::shell::bridge

/*
 * Holds the table that grants each page-side shell operation to a set of windows as bit masks, the
 * URL opener's allow list, and the one check is_call_granted that combines them. A call passes
 * only when it comes from the app origin, its window label maps to a known bit, and the
 * operation's table row includes that bit. For the URL opener, the URL must also match an allow
 * pattern through glob_matches.
 */
#include "manifest/window_grants.hpp"

#include <array>

#include "manifest/app_manifest.hpp"

namespace brisko::manifest {
namespace {

// Short aliases keep each row on one line; bits combine with |, as in M | T for operations that
// both the main and terms windows may call.
constexpr std::uint8_t M = kGrantMain;
constexpr std::uint8_t S = kGrantSettings;
constexpr std::uint8_t T = kGrantTerms;
constexpr std::uint8_t All = kGrantAll;

// An operation missing here is refused for every window; the lookup stops at the first row with a
// matching name, so a later duplicate row would never be read.
constexpr std::array kGrants = std::to_array<OperationGrant>({
    // application information
    {"app:name", All},
    {"app:version", All},
    {"app:identifier", All},
    {"app:package_type", All},
    {"app:shell_version", All},
    {"app:register_listener", All},
    {"app:remove_listener", All},
    // events between pages
    {"event:emit", All},
    {"event:emit_to", All},
    {"event:listen", All},
    {"event:unlisten", All},
    // images
    {"image:new", All},
    {"image:from_bytes", All},
    {"image:from_path", All},
    {"image:rgba", All},
    {"image:size", All},
    // menus
    {"menu:new", All},
    {"menu:create_default", All},
    {"menu:append", All},
    {"menu:prepend", All},
    {"menu:insert", All},
    {"menu:remove", All},
    {"menu:remove_at", All},
    {"menu:items", All},
    {"menu:get", All},
    {"menu:popup", All},
    {"menu:text", All},
    {"menu:set_text", All},
    {"menu:is_enabled", All},
    {"menu:set_enabled", All},
    {"menu:is_checked", All},
    {"menu:set_checked", All},
    {"menu:set_accelerator", All},
    {"menu:set_icon", All},
    {"menu:set_as_app_menu", All},
    {"menu:set_as_window_menu", All},
    {"menu:set_as_help_menu", All},
    {"menu:set_as_windows_menu", All},
    // tray
    {"tray:new", All},
    {"tray:get_by_id", All},
    {"tray:remove_by_id", All},
    {"tray:set_icon", All},
    {"tray:set_icon_as_template", All},
    {"tray:set_menu", All},
    {"tray:set_show_menu_on_left_click", All},
    {"tray:set_icon_folder", All},
    {"tray:set_title", All},
    {"tray:set_tooltip", All},
    {"tray:set_visible", All},
    // paths
    {"path:resolve_directory", All},
    {"path:resolve", All},
    {"path:normalize", All},
    {"path:join", All},
    {"path:dirname", All},
    {"path:extname", All},
    {"path:basename", All},
    {"path:is_absolute", All},
    // resource handles
    {"resources:close", All},
    // web views
    {"webview:get_all", All},
    {"webview:position", All},
    {"webview:size", All},
    {"webview:toggle_devtools", All},
    // window queries
    {"window:get_all", All},
    {"window:available_monitors", All},
    {"window:current_monitor", All},
    {"window:primary_monitor", All},
    {"window:monitor_from_point", All},
    {"window:cursor_position", All},
    {"window:inner_position", All},
    {"window:outer_position", All},
    {"window:inner_size", All},
    {"window:outer_size", All},
    {"window:scale_factor", All},
    {"window:theme", All},
    {"window:title", All},
    {"window:is_always_on_top", All},
    {"window:is_closable", All},
    {"window:is_decorated", All},
    {"window:is_enabled", All},
    {"window:is_focused", All},
    {"window:is_fullscreen", All},
    {"window:is_maximizable", All},
    {"window:is_maximized", All},
    {"window:is_minimizable", All},
    {"window:is_minimized", All},
    {"window:is_resizable", All},
    {"window:is_visible", All},
    // the shell's double click on a drag region
    {"window:toggle_maximize", All},
    {"window:hide", All},
    // URL opener
    {"opener:open_url", All},
    {"opener:reveal_item_in_dir", All},
    // the overlay copies every field through the clipboard
    {"clipboard:write_text", M},
    // notifications
    {"notification:notify", M},
    {"notification:show", M},
    {"notification:batch", M},
    {"notification:cancel", M},
    {"notification:request_permission", M},
    {"notification:is_permission_granted", M},
    {"notification:permission_state", M},
    {"notification:check_permissions", M},
    {"notification:register_action_types", M},
    {"notification:register_listener", M},
    {"notification:get_pending", M},
    {"notification:get_active", M},
    {"notification:remove_active", M},
    {"notification:create_channel", M},
    {"notification:delete_channel", M},
    {"notification:list_channels", M},
    // the calling page's own window
    {"window:set_size", M},
    {"window:close", M | T},
    {"window:start_dragging", M | T},
    {"window:show", M},
    {"window:set_focus", M},
    // the last step of a close that the terms page's close hook lets go ahead
    {"window:destroy", T},
    // launch at login
    {"autostart:enable", S},
    {"autostart:disable", S},
    {"autostart:is_enabled", S},
});

constexpr std::array<std::string_view, 4> kUrlAllow = {"mailto:*", "tel:*", "http://*",
                                                       "https://*"};

// Unknown labels map to 0, which is_call_granted refuses before it looks at the table.
std::uint8_t mask_for_label(std::string_view label) {
  if (label == kMainWindowLabel) return kGrantMain;
  if (label == kSettingsWindowLabel) return kGrantSettings;
  if (label == kTermsWindowLabel) return kGrantTerms;
  return 0;
}

}  // namespace

std::span<const OperationGrant> operation_grants() { return kGrants; }

std::span<const std::string_view> url_allow_patterns() { return kUrlAllow; }

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one back-track point: linear in practice, no recursion.
  std::size_t p = 0;
  std::size_t t = 0;
  // star remembers the latest '*' and resume the last text position it has absorbed up to. For
  // example, "a*c" against "abbc": the star absorbs "b", then "bb", after which 'c' matches and
  // the whole pattern is used up.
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
  // Pages not served from the embedded assets get no shell operation, whatever their window label.
  if (!call.from_app_origin) return false;
  const std::uint8_t caller = mask_for_label(call.window_label);
  if (caller == 0) return false;
  bool listed = false;
  for (const OperationGrant& grant : kGrants) {
    if (grant.operation == call.operation) {
      listed = (grant.windows & caller) != 0;
      break;
    }
  }
  if (!listed) return false;
  // The opener is granted per window like any other operation, but it also needs a URL. A call
  // without one, or with one matching no allow pattern, is refused.
  if (call.operation == kOpenUrlOperation) {
    if (!call.url) return false;
    for (std::string_view pattern : kUrlAllow) {
      if (glob_matches(pattern, *call.url)) return true;
    }
    return false;
  }
  return true;
}

}  // namespace brisko::manifest

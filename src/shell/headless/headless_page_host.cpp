/*
 * The bridge's page-host primitives carried out on the in-memory shell's state instead of real
 * windows. Evaluated scripts are recorded per window label and handed to the observer. Window
 * queries and changes read or edit the shell's window records under its mutex. Clipboard,
 * autostart and opened URLs keep whatever they were given. Posted messages and window destruction
 * go through the shell's main queue, and posted messages also run under the bridge mutex.
 */
#include "shell/headless/headless_page_host.hpp"

#include <mutex>

namespace brisko::shell::headless {

template <typename Action>
void HeadlessShell::BridgeHost::with_record(const std::string& label, Action action) {
  // The whole action runs under the shell's lock. For an unknown label nothing runs, so callers
  // return the default they started with.
  std::lock_guard lock(shell_.mutex_);
  if (const auto it = shell_.find_window(label); it != shell_.windows_.end()) action(it->second);
}

void HeadlessShell::BridgeHost::evaluate_script(const std::string& label,
                                                const SecretString& script,
                                                bridge::ScriptKind /*kind*/) {
  // The observer is copied under the lock and called after it is released, so on_page_script runs
  // without the shell's mutex held.
  ShellObserver* observer = nullptr;
  {
    std::lock_guard lock(shell_.mutex_);
    if (shell_.find_window(label) == shell_.windows_.end()) return;
    // Scripts for unknown windows are dropped. Known ones pile up in order and page_scripts()
    // reads them back.
    shell_.page_scripts_[label].push_back(script);
    observer = shell_.observer_;
  }
  if (observer != nullptr) observer->on_page_script(label, script);
}

bool HeadlessShell::BridgeHost::shows_app_page(const std::string& /*label*/) { return true; }

void HeadlessShell::BridgeHost::post_message(std::function<void()> work) {
  // The work runs on the main loop under bridge_mutex_. That serialises it with emit_to_all,
  // load_page, post_page_message and the destructor's reset of the bridge.
  shell_.post_to_main([shell = &shell_, work = std::move(work)] {
    std::lock_guard lock(shell->bridge_mutex_);
    work();
  });
}

void HeadlessShell::BridgeHost::show_window(const std::string& label) {
  (void)shell_.show_window(label);
}

void HeadlessShell::BridgeHost::hide_window(const std::string& label) {
  (void)shell_.hide_window(label);
}

// The window is shown first because focus_window only activates a visible, focusable window, and a
// hidden window would otherwise stay unfocused.
void HeadlessShell::BridgeHost::focus_window(const std::string& label) {
  (void)shell_.show_window(label);
  (void)shell_.focus_window(label);
}

bool HeadlessShell::BridgeHost::window_visible(const std::string& label) {
  bool visible = false;
  with_record(label, [&](const WindowRecord& record) { visible = record.visible; });
  return visible;
}

bool HeadlessShell::BridgeHost::window_focused(const std::string& label) {
  bool focused = false;
  with_record(label, [&](const WindowRecord& record) { focused = record.focused; });
  return focused;
}

// Every window reports scale 1, whatever the label.
int HeadlessShell::BridgeHost::scale_factor(const std::string& /*label*/) { return 1; }

// An unknown label returns a default-constructed size.
bridge::PixelSize HeadlessShell::BridgeHost::inner_size(const std::string& label) {
  bridge::PixelSize size;
  with_record(label, [&](const WindowRecord& record) {
    size = {record.settings.inner_width, record.settings.inner_height};
  });
  return size;
}

void HeadlessShell::BridgeHost::set_inner_size(const std::string& label, int width, int height) {
  with_record(label, [&](WindowRecord& record) {
    record.settings.inner_width = width;
    record.settings.inner_height = height;
  });
}

// There is no pointer to press on a page here.
Status<std::string> HeadlessShell::BridgeHost::start_dragging(const std::string& /*label*/) {
  return Failure{std::string("no pointer press to drag the window from")};
}

void HeadlessShell::BridgeHost::toggle_maximize(const std::string& label) {
  // Only the flag flips; the recorded inner size is left as it was.
  with_record(label, [](WindowRecord& record) { record.maximized = !record.maximized; });
}

// A page with a close hook decides itself, as on the desktop.
void HeadlessShell::BridgeHost::close_window(const std::string& label) {
  // When the page listens for close requests, it only gets the event and the window stays.
  // Otherwise the shell's listener decides, and the window may be removed at once.
  if (shell_.bridge_->listens(label, "window:close-requested")) {
    shell_.bridge_->emit(label, "window:close-requested", "null");
    return;
  }
  (void)shell_.deliver_window_event(label, platform::WindowEventKind::kCloseRequested);
}

void HeadlessShell::BridgeHost::destroy_window(const std::string& label) {
  // Destruction is deferred to the main loop and its failure is dropped, so an unknown label is
  // silently ignored.
  shell_.post_to_main([shell = &shell_, label] { (void)shell->destroy_window(label); });
}

Status<std::string> HeadlessShell::BridgeHost::write_clipboard(SecretString text) {
  std::lock_guard lock(shell_.mutex_);
  shell_.clipboard_ = std::move(text);
  return Done{};
}

Result<bool, std::string> HeadlessShell::BridgeHost::change_autostart(
    bridge::AutostartChange change) {
  std::lock_guard lock(shell_.mutex_);
  // A query changes nothing. Any other change sets the flag to true only for kEnable. The value
  // after the change is returned.
  if (change != bridge::AutostartChange::kQuery) {
    shell_.autostart_ = change == bridge::AutostartChange::kEnable;
  }
  return shell_.autostart_;
}

Status<std::string> HeadlessShell::BridgeHost::open_url(const std::string& url) {
  std::lock_guard lock(shell_.mutex_);
  shell_.opened_urls_.push_back(url);
  return Done{};
}

}  // namespace brisko::shell::headless

/*
 * An in-memory desktop shell that keeps windows, tray, hotkeys, notifications and events as plain
 * records, so the application core can run and be inspected without a platform. One mutex guards
 * all records and the main queues, and a second mutex serialises every call into the page bridge.
 * build_app must come before run_event_loop. That loop builds the configured windows, runs setup,
 * tells the observer it is ready, drains posted core work and requests until an exit or stop code
 * is set, and then waits for tracked tasks. Failure switches make chosen operations fail on
 * demand, and the methods at the end simulate user input.
 */
#include "shell/headless/headless_shell.hpp"

#ifndef BRISKO_NO_PNG_DECODER
#include <png.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "platform/hotkey_modifiers.hpp"
#include "platform/process_spawner.hpp"
#include "shell/headless/headless_page_host.hpp"

namespace brisko::shell::headless {
namespace {

using platform::ShellStatus;

std::optional<std::string> process_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): read-only use
  // An unset variable gives nullopt, which is kept apart from a set but empty value.
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

// XDG base folders: the variable when it holds an absolute path, else the folder under $HOME.
std::optional<std::filesystem::path> xdg_folder(const HeadlessShell::EnvReader& env,
                                                const char* variable, const char* under_home) {
  // Empty or relative values are ignored. For example XDG_CONFIG_HOME="cfg" with HOME=/home/u
  // gives /home/u/.config.
  if (auto value = env(variable);
      value && !value->empty() && std::filesystem::path(*value).is_absolute()) {
    return std::filesystem::path(*value);
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / under_home;
  }
  // Without a usable HOME the folder is unknown, and folders() leaves that field empty.
  return std::nullopt;
}

std::string not_found_text(const std::string& label) { return "window `" + label + "` not found"; }

bool is_accelerator_modifier(std::string_view token) {
  return platform::hotkey_modifier_of(token).has_value();
}

// Modifiers and exactly one key, joined by "+": what an accelerator parser accepts.
bool parses_as_accelerator(std::string_view text) {
  // keys counts tokens that are not modifier names. With M a modifier name and K any other token,
  // "M+K" passes and "M+" fails on its empty last token. "M" alone and "K+K" fail the one-key
  // count.
  std::size_t keys = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    // Each token is trimmed, so "M + K" is accepted like "M+K".
    const std::string_view token = trim_unicode(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (token.empty()) {
      return false;
    }
    if (!is_accelerator_modifier(token)) {
      ++keys;
    }
    if (plus == std::string_view::npos) {
      break;
    }
    start = plus + 1;
  }
  return keys == 1;
}

}  // namespace

// An empty reader falls back to the process environment, so env_ is always callable.
HeadlessShell::HeadlessShell(EnvReader env)
    : env_(env ? std::move(env) : EnvReader(&process_env)) {}

HeadlessShell::~HeadlessShell() {
  {
    // The bridge is reset under bridge_mutex_ before the pools stop, so no posted message or emit
    // can reach it while it is destroyed.
    std::lock_guard lock(bridge_mutex_);
    bridge_.reset();  // replies still on their way now go nowhere
  }
  workers_.stop();
  blocking_.stop();
}

void HeadlessShell::set_observer(ShellObserver* observer) {
  std::lock_guard lock(mutex_);
  observer_ = observer;
}

// ---------------------------------------------------------------- windows

std::vector<std::pair<std::string, WindowRecord>>::iterator HeadlessShell::find_window(
    const std::string& label) {
  // A linear search over windows_, which keeps creation order. Callers must already hold mutex_.
  return std::find_if(windows_.begin(), windows_.end(),
                      [&](const auto& entry) { return entry.first == label; });
}

bool HeadlessShell::window_exists(const std::string& label) {
  std::lock_guard lock(mutex_);
  return find_window(label) != windows_.end();
}

ShellStatus HeadlessShell::build_window(const platform::WindowSettings& settings) {
  std::lock_guard lock(mutex_);
  // A duplicate label is reported before an injected build failure.
  if (find_window(settings.label) != windows_.end()) {
    return Failure{"a window with label `" + settings.label + "` already exists"};
  }
  if (window_build_failures_.contains(settings.label)) {
    return Failure{"the platform could not create the window `" + settings.label + "`"};
  }
  WindowRecord record;
  record.settings = settings;
  record.visible = settings.visible;
  record.focusable = settings.focusable;
  // A new window is focused only when it is both visible and focusable. It then takes focus from
  // every other window, so focus stays on one window.
  record.focused = settings.visible && settings.focusable;
  if (record.focused) {
    for (auto& entry : windows_) {
      entry.second.focused = false;
    }
  }
  windows_.emplace_back(settings.label, std::move(record));
  return Done{};
}

Result<bool, std::string> HeadlessShell::is_visible(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = find_window(label);
  if (it == windows_.end()) {
    // An unknown label is an error here, unlike BridgeHost::window_visible, which just answers
    // false.
    return Failure{not_found_text(label)};
  }
  return it->second.visible;
}

ShellStatus HeadlessShell::show_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = find_window(label);
  if (it == windows_.end()) {
    return Failure{not_found_text(label)};
  }
  it->second.visible = true;
  return Done{};
}

ShellStatus HeadlessShell::hide_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = find_window(label);
  if (it == windows_.end()) {
    return Failure{not_found_text(label)};
  }
  it->second.visible = false;
  // Hiding drops focus without handing it to another window.
  it->second.focused = false;
  return Done{};
}

ShellStatus HeadlessShell::focus_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  const auto it = find_window(label);
  if (it == windows_.end()) {
    return Failure{not_found_text(label)};
  }
  // A hidden or non-focusable window cannot be activated; as on the desktop that is no error.
  if (it->second.visible && it->second.focusable) {
    // Every window is cleared first, so only this one ends up focused.
    for (auto& entry : windows_) {
      entry.second.focused = false;
    }
    it->second.focused = true;
  }
  return Done{};
}

ShellStatus HeadlessShell::set_focusable(const std::string& label, bool focusable) {
  std::lock_guard lock(mutex_);
  const auto it = find_window(label);
  if (it == windows_.end()) {
    return Failure{not_found_text(label)};
  }
  // Only later focus_window calls see the new value; current focus is not changed.
  it->second.focusable = focusable;
  return Done{};
}

ShellStatus HeadlessShell::destroy_window(const std::string& label) {
  platform::WindowEventListener listener;
  {
    std::lock_guard lock(mutex_);
    const auto it = find_window(label);
    if (it == windows_.end()) {
      return Failure{not_found_text(label)};
    }
    // The record is removed and the listener copied under the lock. The listener is then posted to
    // the main loop, where post_to_main counts it so that wait_idle waits for it. Its refuse flag
    // is ignored, because destruction cannot be refused.
    windows_.erase(it);
    listener = hooks_.window_event_listener;
  }
  if (listener) {
    post_to_main([listener, label] {
      bool refuse = false;
      listener(label, platform::WindowEventKind::kDestroyed, refuse);
    });
  }
  return Done{};
}

// ---------------------------------------------------------------- events, tray, notifications

ShellStatus HeadlessShell::emit_to_all(const std::string& event, const std::string& payload_json) {
  // The lock order here is bridge_mutex_ then mutex_.
  std::lock_guard pages(bridge_mutex_);
  {
    std::lock_guard lock(mutex_);
    // With an injected failure the event is neither recorded nor sent to pages.
    if (event_failure_) {
      return Failure{*event_failure_};
    }
    events_.push_back(EventRecord{event, payload_json});
    // Told under the lock so that observers see events in the order they were recorded.
    if (observer_ != nullptr) {
      observer_->on_event(events_.back());
    }
  }
  // Pages get the event after mutex_ is released but still under bridge_mutex_.
  if (bridge_) {
    bridge_->emit_to_all(event, payload_json);
  }
  return Done{};
}

ShellStatus HeadlessShell::create_tray(const std::vector<platform::TrayMenuItem>& items,
                                       const std::optional<platform::RgbaImage>& image,
                                       bool menu_on_left_click, platform::TrayMenuHandler handler) {
  std::lock_guard lock(mutex_);
  // An injected failure comes first, and only one tray may exist.
  if (tray_failure_) {
    return Failure{*tray_failure_};
  }
  if (tray_) {
    return Failure{std::string("a tray icon exists already")};
  }
  Tray tray;
  tray.items = items;
  // An image whose pixel count does not match its size cannot become an icon: no image then.
  if (image && image->width > 0 && image->height > 0 &&
      image->pixels.size() == std::size_t{image->width} * image->height * 4U) {
    // For example a 2 by 3 image needs 2*3*4 = 24 bytes. With 23 bytes the tray is still created,
    // only without an image.
    tray.image = image;
  }
  tray.menu_on_left_click = menu_on_left_click;
  tray.handler = std::move(handler);
  tray_ = std::move(tray);
  return Done{};
}

Result<platform::RgbaImage, std::string> HeadlessShell::decode_png(
    std::span<const std::uint8_t> png) {
#ifdef BRISKO_NO_PNG_DECODER
  (void)png;
  return Failure{std::string("this build has no PNG decoder")};
#else
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // libpng's simplified reader parses the header here. On failure its message is copied before
  // png_image_free releases the reader.
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    std::string error = image.message;
    png_image_free(&image);
    return Failure{error};
  }
  // Asking for RGBA gives 4 bytes per pixel, so a 16 by 16 image needs a 1024-byte buffer. The
  // stride 0 in the next call means rows are packed back to back.
  image.format = PNG_FORMAT_RGBA;
  platform::RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    std::string error = image.message;
    png_image_free(&image);
    return Failure{error};
  }
  return out;
#endif
}

std::optional<platform::RgbaImage> HeadlessShell::default_window_icon() const {
  std::lock_guard lock(mutex_);
  // There is no icon before build_app has stored a context.
  if (!context_) {
    return std::nullopt;
  }
  return context_->default_window_icon;
}

ShellStatus HeadlessShell::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  if (notification_failure_) {
    return Failure{*notification_failure_};
  }
  // With an injected failure nothing is recorded.
  notifications_.push_back(NotificationRecord{title, body});
  return Done{};
}

// ---------------------------------------------------------------- hotkeys

ShellStatus HeadlessShell::register_hotkey(const std::string& text,
                                           platform::HotkeyHandler handler) {
  std::lock_guard lock(mutex_);
  // Checks run in order: syntax, then the refused list, then duplicates. The last two compare
  // ignoring ASCII case, so "ctrl+k" collides with "Ctrl+K".
  if (!parses_as_accelerator(text)) {
    return Failure{"failed to parse hotkey `" + text + "`"};
  }
  const auto same = [&](const std::string& other) { return equals_ignore_ascii_case(other, text); };
  if (std::any_of(refused_hotkeys_.begin(), refused_hotkeys_.end(), same)) {
    return Failure{"hotkey `" + text + "` is held by another program"};
  }
  if (std::any_of(hotkeys_.begin(), hotkeys_.end(),
                  [&](const Hotkey& h) { return same(h.text); })) {
    return Failure{"hotkey `" + text + "` is already registered"};
  }
  hotkeys_.push_back(Hotkey{text, std::move(handler)});
  return Done{};
}

ShellStatus HeadlessShell::unregister_hotkey(const std::string& text) {
  std::lock_guard lock(mutex_);
  // An exact match is tried first, then any spelling that differs only in ASCII case, matching the
  // case-blind duplicate rule of register_hotkey.
  auto it = std::find_if(hotkeys_.begin(), hotkeys_.end(),
                         [&](const Hotkey& h) { return h.text == text; });
  if (it == hotkeys_.end()) {
    it = std::find_if(hotkeys_.begin(), hotkeys_.end(),
                      [&](const Hotkey& h) { return equals_ignore_ascii_case(h.text, text); });
  }
  if (it == hotkeys_.end()) {
    return Failure{"hotkey `" + text + "` is not registered"};
  }
  hotkeys_.erase(it);
  return Done{};
}

// ---------------------------------------------------------------- tasks and the loop

void HeadlessShell::task_started() {
  std::lock_guard lock(mutex_);
  // in_flight_ counts spawned tasks and posted core work. wait_idle only returns once it is back
  // to zero.
  ++in_flight_;
}

void HeadlessShell::task_ended() {
  std::lock_guard lock(mutex_);
  --in_flight_;
  // Wakes wait_idle and the loop so they can re-check the count and the queues.
  main_ready_.notify_all();
}

void HeadlessShell::spawn(std::function<void()> task) {
  task_started();
  // task_ended runs only after the task has returned, so the task stays counted while it runs.
  workers_.submit([this, task = std::move(task)] {
    task();
    task_ended();
  });
}

void HeadlessShell::spawn_blocking(std::function<void()> job) {
  task_started();
  blocking_.submit([this, job = std::move(job)] {
    job();
    task_ended();
  });
}

void HeadlessShell::post_to_main(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  // Posted core work counts as in flight until the wrapper from next_main_work has run it.
  ++in_flight_;
  core_work_.push_back(std::move(work));
  main_ready_.notify_all();
}

void HeadlessShell::post_request(std::function<void()> request) {
  std::lock_guard lock(mutex_);
  // Requests are not counted in in_flight_. wait_idle never runs them, so they only run while the
  // loop is running.
  requests_.push_back(std::move(request));
  main_ready_.notify_all();
}

bool HeadlessShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  // Once the loop has ended no exit can be requested. The first code is kept for exit_code_, while
  // requested_exit_ records the latest: after request_exit(3) then request_exit(5), the loop
  // returns 3 and exit_requested() reports 5.
  if (loop_ended_) {
    return false;
  }
  requested_exit_ = code;
  if (!exit_code_) {
    exit_code_ = code;
  }
  main_ready_.notify_all();
  return true;
}

void HeadlessShell::stop_loop(int code) {
  std::lock_guard lock(mutex_);
  // The first stop code wins. The loop only uses it once both queues are empty.
  if (!stop_code_) {
    stop_code_ = code;
  }
  main_ready_.notify_all();
}

// The caller holds mutex_. Core work always comes before requests. Its wrapper calls task_ended to
// balance the increment in post_to_main, while requests are returned bare because they were never
// counted.
std::function<void()> HeadlessShell::next_main_work(bool requests_too) {
  if (!core_work_.empty()) {
    auto work = std::move(core_work_.front());
    core_work_.pop_front();
    return [this, work = std::move(work)] {
      work();
      task_ended();
    };
  }
  if (requests_too && !requests_.empty()) {
    auto request = std::move(requests_.front());
    requests_.pop_front();
    return request;
  }
  return nullptr;
}

void HeadlessShell::wait_idle() {
  std::unique_lock lock(mutex_);
  // Only core work runs here, with requests passed false, so requests left queued never run.
  while (in_flight_ > 0) {
    if (auto work = next_main_work(false)) {
      // Unlocked while the work runs so it can call back into the shell and post more work.
      lock.unlock();
      work();
      lock.lock();
    } else {
      main_ready_.wait(lock);
    }
  }
}

platform::Folders HeadlessShell::folders() const {
  std::string identifier;
  {
    std::lock_guard lock(mutex_);
    // Without a context there is no identifier, so the config and data folders stay empty. The
    // temp folder is set either way.
    if (context_) {
      identifier = context_->identity.identifier;
    }
  }
  platform::Folders folders;
  if (!identifier.empty()) {
    if (auto config = xdg_folder(env_, "XDG_CONFIG_HOME", ".config")) {
      folders.app_config_dir = *config / identifier;
    }
    if (auto data = xdg_folder(env_, "XDG_DATA_HOME", ".local/share")) {
      folders.app_data_dir = *data / identifier;
    }
  }
  const auto tmp = env_("TMPDIR");
  // An unset or empty TMPDIR gives /tmp. Unlike the XDG variables, a relative value is used as
  // given.
  folders.temp_dir = std::filesystem::path(tmp && !tmp->empty() ? *tmp : "/tmp");
  return folders;
}

ShellStatus HeadlessShell::build_app(platform::AppContext context, platform::AppHooks hooks) {
  std::lock_guard lock(mutex_);
  // The application can be built only once.
  if (context_) {
    return Failure{std::string("the application is built already")};
  }
  context_ = std::move(context);
  hooks_ = std::move(hooks);
  bridge_host_ = std::make_unique<BridgeHost>(*this);
  // The bridge's command callback reads the handler under mutex_ on each call and runs it
  // unlocked. With no handler it returns false.
  bridge_ = std::make_unique<bridge::PageBridge>(*bridge_host_, context_->identity,
                                                 [this](platform::CommandInvocation invocation) {
                                                   platform::CommandHandler handler;
                                                   {
                                                     std::lock_guard guard(mutex_);
                                                     handler = hooks_.command_handler;
                                                   }
                                                   return handler && handler(std::move(invocation));
                                                 });
  return Done{};
}

Result<int, std::string> HeadlessShell::run_event_loop() {
  std::vector<platform::WindowSettings> configured;
  std::function<ShellStatus()> setup;
  {
    std::lock_guard lock(mutex_);
    // This also fails when the loop is already running, with the same text.
    if (!context_ || loop_running_) {
      return Failure{std::string("the application is not built")};
    }
    loop_running_ = true;
    configured = context_->configured_windows;
    setup = hooks_.setup;
  }
  std::optional<std::string> failure;
  // Building stops at the first failure, and windows already built remain.
  for (const auto& settings : configured) {
    if (auto built = build_window(settings); !built) {
      failure = built.error();
      break;
    }
  }
  // setup only runs when every configured window was built.
  if (!failure && setup) {
    if (auto done = setup(); !done) {
      failure = done.error();
    }
  }
  if (!failure) {
    ShellObserver* observer = nullptr;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock so on_ready runs without mutex_ held.
      observer = observer_;
    }
    if (observer != nullptr) {
      observer->on_ready();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      // An exit code is checked before any work is taken. After request_exit, queued requests are
      // abandoned and queued core work is left to wait_idle below.
      if (exit_code_) {
        break;
      }
      if (auto work = next_main_work(true)) {
        lock.unlock();
        work();
        lock.lock();
      } else if (stop_code_) {
        // The requests handed in before the stop have all been taken.
        exit_code_ = stop_code_;
        break;
      } else {
        main_ready_.wait(lock);
      }
    }
  }
  // An exit the core asked for (Quit) ends the child processes still running, so that they do
  // not hold it back; when only the input ended, what is under way finishes and is answered.
  bool quitting = false;
  {
    std::lock_guard lock(mutex_);
    // A requested exit is told apart from a stop, a setup failure or a build failure, which do not
    // stop the child processes.
    quitting = requested_exit_.has_value();
  }
  if (quitting) platform::stop_child_processes();
  // Tasks still running finish before the loop hands back, so nothing outlives the core.
  wait_idle();
  {
    std::lock_guard lock(mutex_);
    // From here request_exit returns false.
    loop_ended_ = true;
  }
  workers_.stop();
  blocking_.stop();
  // Resumed only after both pools have stopped, pairing with the earlier stop.
  if (quitting) platform::resume_child_processes();
  if (failure) {
    // Failures skip the loop, so exit_code_ may be unset on this path.
    return Failure{*failure};
  }
  std::lock_guard lock(mutex_);
  // Reached only after the loop broke, which happens only once exit_code_ is set, so it holds a
  // value.
  return *exit_code_;
}

// ---------------------------------------------------------------- the desktop's side

void HeadlessShell::invoke(std::string command, SecretString args_json, std::string window_label,
                           std::shared_ptr<platform::CommandResolver> resolver) {
  platform::CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called without it.
    handler = hooks_.command_handler;
  }
  // The name is copied before command is moved into the invocation, so the rejection text can
  // still use it.
  const std::string name = command;
  const bool taken =
      handler && handler(platform::CommandInvocation{std::move(command), std::move(args_json),
                                                     std::move(window_label), resolver});
  if (!taken) {
    // With no handler, or one that returns false, the resolver is rejected with the
    // unknown-command text encoded as a JSON string.
    resolver->reject(SecretString(nlohmann::json(bridge::unknown_command_text(name)).dump()));
  }
}

void HeadlessShell::load_page(const std::string& label) {
  std::lock_guard lock(bridge_mutex_);
  // Before build_app or after the destructor's reset there is no bridge, and page input is
  // dropped.
  if (bridge_) {
    bridge_->page_started(label);
  }
}

void HeadlessShell::post_page_message(const std::string& label, bridge::PageMessage message) {
  std::lock_guard lock(bridge_mutex_);
  if (bridge_) {
    bridge_->receive(label, std::move(message));
  }
}

// This simulates pressing only the first registered hotkey, and returns nullopt when none is
// registered. The hotkey is copied so its handler runs outside the lock.
std::optional<std::string> HeadlessShell::press_hotkey(platform::HotkeyEventState state) {
  std::optional<Hotkey> hotkey;
  {
    std::lock_guard lock(mutex_);
    if (!hotkeys_.empty()) {
      hotkey = hotkeys_.front();
    }
  }
  if (!hotkey) {
    return std::nullopt;
  }
  if (hotkey->handler) {
    hotkey->handler(hotkey->text, state);
  }
  return hotkey->text;
}

void HeadlessShell::pick_tray_item(const std::string& id) {
  platform::TrayMenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (tray_) {
      // The handler is copied and called without the lock. The id is passed on without checking it
      // against the menu items.
      handler = tray_->handler;
    }
  }
  if (handler) {
    handler(id);
  }
}

// A destroyed event removes the record before the listener runs. Other kinds, except a close
// request, only reach the listener and return true. A close request the listener refuses returns
// false and keeps the window. Otherwise the window is removed and the listener is told of its
// destruction synchronously, unlike destroy_window, which posts it.
bool HeadlessShell::deliver_window_event(const std::string& label, platform::WindowEventKind kind) {
  platform::WindowEventListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = hooks_.window_event_listener;
    if (kind == platform::WindowEventKind::kDestroyed) {
      if (const auto it = find_window(label); it != windows_.end()) {
        windows_.erase(it);
      }
    }
  }
  bool refuse = false;
  if (listener) {
    listener(label, kind, refuse);
  }
  if (kind != platform::WindowEventKind::kCloseRequested) {
    return true;
  }
  if (refuse) {
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (const auto it = find_window(label); it != windows_.end()) {
      windows_.erase(it);
    }
  }
  if (listener) {
    bool ignored = false;
    listener(label, platform::WindowEventKind::kDestroyed, ignored);
  }
  return true;
}

// ---------------------------------------------------------------- controls and records

void HeadlessShell::set_refused_hotkeys(std::vector<std::string> texts) {
  std::lock_guard lock(mutex_);
  refused_hotkeys_ = std::move(texts);
}

void HeadlessShell::set_notification_failure(std::optional<std::string> error_text) {
  std::lock_guard lock(mutex_);
  notification_failure_ = std::move(error_text);
}

void HeadlessShell::set_event_failure(std::optional<std::string> error_text) {
  std::lock_guard lock(mutex_);
  event_failure_ = std::move(error_text);
}

void HeadlessShell::set_window_build_failure(std::optional<std::string> label) {
  std::lock_guard lock(mutex_);
  if (label) {
    // Labels accumulate, and each one fails in build_window until a nullopt clears them all.
    window_build_failures_.insert(*label);
  } else {
    window_build_failures_.clear();
  }
}

void HeadlessShell::set_tray_failure(std::optional<std::string> error_text) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(error_text);
}

std::vector<std::pair<std::string, WindowRecord>> HeadlessShell::windows() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can inspect it without holding the lock.
  return windows_;
}

std::optional<WindowRecord> HeadlessShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : windows_) {
    if (entry.first == label) {
      return entry.second;
    }
  }
  return std::nullopt;
}

std::vector<std::string> HeadlessShell::hotkeys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  texts.reserve(hotkeys_.size());
  for (const auto& hotkey : hotkeys_) {
    texts.push_back(hotkey.text);
  }
  return texts;
}

std::vector<platform::TrayMenuItem> HeadlessShell::tray_items() const {
  std::lock_guard lock(mutex_);
  // Empty when no tray has been created.
  return tray_ ? tray_->items : std::vector<platform::TrayMenuItem>{};
}

std::optional<platform::RgbaImage> HeadlessShell::tray_image() const {
  std::lock_guard lock(mutex_);
  return tray_ ? tray_->image : std::nullopt;
}

bool HeadlessShell::tray_opens_on_left_click() const {
  std::lock_guard lock(mutex_);
  return tray_ && tray_->menu_on_left_click;
}

std::vector<NotificationRecord> HeadlessShell::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

std::vector<EventRecord> HeadlessShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::optional<int> HeadlessShell::exit_requested() const {
  std::lock_guard lock(mutex_);
  return requested_exit_;
}

std::vector<SecretString> HeadlessShell::page_scripts(const std::string& label) const {
  std::lock_guard lock(mutex_);
  const auto it = page_scripts_.find(label);
  // A window that never received a script gives an empty list.
  return it == page_scripts_.end() ? std::vector<SecretString>{} : it->second;
}

std::optional<SecretString> HeadlessShell::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

std::vector<std::string> HeadlessShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

bool HeadlessShell::launches_at_login() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}

}  // namespace brisko::shell::headless

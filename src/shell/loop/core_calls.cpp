/*
 * Moves each desktop call onto the command thread and, from there, reaches the toolkit's thread
 * through LoopLifetime::call_on_main with the stored post function. A page message is accepted by
 * the bridge on the toolkit's thread, and any resulting command then runs on the command thread. A
 * close request goes first to the core's listener, then to a page's close hook, and otherwise
 * destroys the window. Until connect is called, hooks and bridge are null and these steps are
 * skipped.
 */
#include "shell/loop/core_calls.hpp"

#include <optional>
#include <utility>

namespace brisko::shell {

namespace {

using Accepted = Result<std::optional<platform::CommandInvocation>, std::string>;
using Ran = Status<std::string>;

constexpr const char* kCloseHook = "window:close-requested";

}  // namespace

CoreCalls::CoreCalls(LoopLifetime& loop, LoopLifetime::Post post, DestroyWindow destroy)
    : loop_(loop), post_(std::move(post)), destroy_(std::move(destroy)) {}

// ok() is false when the loop has ended and the work did not run.
bool CoreCalls::on_toolkit_thread(const std::function<void()>& work) {
  return loop_
      .call_on_main<Ran>(post_,
                         [&work]() -> Ran {
                           work();
                           return Done{};
                         })
      .ok();
}

void CoreCalls::page_message(const std::string& label, bridge::PageMessage message) {
  // Shared: the queue's work is copyable, the message is not.
  auto held = std::make_shared<bridge::PageMessage>(std::move(message));
  thread_.post([this, label, held] {
    auto accepted = loop_.call_on_main<Accepted>(post_, [&]() -> Accepted {
      // Without a bridge nothing is accepted, so no command runs.
      if (bridge_ == nullptr) return std::optional<platform::CommandInvocation>();
      return bridge_->accept(label, std::move(*held));
    });
    // Nothing runs when the loop has ended or the bridge handled the message itself.
    if (!accepted.ok() || !accepted.value()) return;
    bridge::run_page_command(hooks_ != nullptr ? hooks_->command_handler : nullptr,
                             std::move(*accepted.value()));
  });
}

void CoreCalls::close_requested(const std::string& label) {
  thread_.post([this, label] {
    // Stays false without a listener, so the close goes ahead.
    bool refuse = false;
    if (hooks_ != nullptr && hooks_->window_event_listener) {
      hooks_->window_event_listener(label, platform::WindowEventKind::kCloseRequested, refuse);
    }
    if (refuse) return;
    on_toolkit_thread([&] {
      // Checked on the toolkit's thread, where the bridge lives; a page with the hook gets "null"
      // and closes its window itself.
      if (bridge_ != nullptr && bridge_->listens(label, kCloseHook)) {
        bridge_->emit(label, kCloseHook, "null");
        return;
      }
      destroy_(label);
    });
  });
}

void CoreCalls::window_event(const std::string& label, platform::WindowEventKind kind) {
  thread_.post([this, label, kind] {
    if (hooks_ == nullptr || !hooks_->window_event_listener) return;
    // Refusal only matters for close requests, so the flag is ignored here.
    bool unused = false;
    hooks_->window_event_listener(label, kind, unused);
  });
}

}  // namespace brisko::shell

/*
 * Turns standard input into requests of the headless shell's loop and writes reports as whole
 * lines on standard output. A detached reader thread posts each line as one request under the
 * shared state's mutex, and stops the loop with code 0 when the input ends.
 * run_with_standard_streams opens the feed, runs the program, then closes the feed so that later
 * lines reach neither the shell nor the handler.
 */
#include "shell/headless/standard_streams.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "app/application/start.hpp"
#include "manifest/app_context.hpp"

namespace brisko::shell::headless {

// The lock keeps lines from different threads from interleaving; the flush lets a reader of the
// pipe see each line at once.
void LineOutput::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Shared with the reader thread, which outlives the feed: it blocks on standard input until the
// process ends.
struct StandardInputFeed::State {
  std::mutex mutex;
  HeadlessShell* shell = nullptr;
  std::function<void(const std::string&)> handle;
};

StandardInputFeed::StandardInputFeed(HeadlessShell& shell,
                                     std::function<void(const std::string& line)> handle)
    : state_(std::make_shared<State>()) {
  state_->shell = &shell;
  state_->handle = std::move(handle);
  std::thread([state = state_] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard lock(state->mutex);
      // Once closed, the shell may already be gone, so the line is dropped and the reader stops.
      if (state->shell == nullptr) return;
      state->shell->post_request([handle = state->handle, line = std::move(line)]() mutable {
        handle(line);
        // The line may carry a typed password, so its text is wiped once handled.
        std::fill(line.begin(), line.end(), '\0');
      });
    }
    std::lock_guard lock(state->mutex);
    if (state->shell != nullptr) state->shell->stop_loop(0);
  }).detach();
}

StandardInputFeed::~StandardInputFeed() { close(); }

void StandardInputFeed::close() {
  std::lock_guard lock(state_->mutex);
  state_->shell = nullptr;
  state_->handle = nullptr;
}

int run_with_standard_streams(HeadlessShell& shell, LineOutput& out,
                              std::function<void(const std::string& line)> handle) {
  StandardInputFeed input(shell, std::move(handle));
  const int code = app::run(shell, &manifest::build_app_context);
  input.close();
  // Only an exit the core asked for is reported: a request of 3 that ends the run with 3 prints
  // {"exit":3}, while a stop by the input's end returning 0 prints nothing.
  if (auto requested = shell.exit_requested(); requested && *requested == code) {
    out.line(R"({"exit":)" + std::to_string(code) + "}");
  }
  return code;
}

}  // namespace brisko::shell::headless

#pragma once

// The standard streams of the headless test tools (brisko-harness, brisko-posted-host): requests
// come in as lines of standard input, each one a request of the shell's loop, in order, and the
// input's end stops the loop; reports leave as whole lines on standard output. A line may carry
// a secret (a typed password): its text is wiped once handled.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/headless/headless_shell.hpp"

namespace brisko::shell::headless {

// Lines on standard output, each written whole and flushed, from any thread.
class LineOutput {
 public:
  void line(std::string_view text);

 private:
  std::mutex mutex_;
};

// Lines that arrive after close() are dropped.
class StandardInputFeed {
 public:
  // `handle` runs on the loop's thread, one line at a time.
  StandardInputFeed(HeadlessShell& shell, std::function<void(const std::string& line)> handle);
  StandardInputFeed(const StandardInputFeed&) = delete;
  StandardInputFeed& operator=(const StandardInputFeed&) = delete;
  ~StandardInputFeed();

  // After the loop: nothing more reaches the shell or the handler.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The program's start-up over `shell`, fed from standard input until the loop ends; reports
// {"exit":N} when the core asked for that exit. Returns the exit code.
int run_with_standard_streams(HeadlessShell& shell, LineOutput& out,
                              std::function<void(const std::string& line)> handle);

}  // namespace brisko::shell::headless

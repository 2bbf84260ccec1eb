#pragma once

// Small in-memory stand-ins for the shell services the vault bridge uses: task runtime, events
// and exit. For tests that need the whole shell, see src/shell/headless.

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shell.hpp"

namespace brisko::testing {

// Queues tasks and blocking jobs separately and runs them only when told, so a test can check
// which step runs where.
class QueuedRuntime final : public platform::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void spawn_blocking(std::function<void()> job) override { jobs_.push_back(std::move(job)); }
  void post_to_main(std::function<void()> work) override { tasks_.push_back(std::move(work)); }

  [[nodiscard]] std::size_t queued_tasks() const { return tasks_.size(); }
  [[nodiscard]] std::size_t queued_jobs() const { return jobs_.size(); }
  void run_task() { run_front(tasks_); }
  void run_job() { run_front(jobs_); }
  void drain() {
    while (!tasks_.empty() || !jobs_.empty()) run_front(tasks_.empty() ? jobs_ : tasks_);
  }

 private:
  static void run_front(std::deque<std::function<void()>>& queue) {
    auto work = std::move(queue.front());
    queue.pop_front();
    work();
  }
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> jobs_;
};

// Runs every task and job on a thread of its own; join() waits for all, those they start included.
class ThreadRuntime final : public platform::TaskRuntime {
 public:
  ~ThreadRuntime() override { join(); }
  void spawn(std::function<void()> task) override { start(std::move(task)); }
  void spawn_blocking(std::function<void()> job) override { start(std::move(job)); }
  void post_to_main(std::function<void()> work) override { start(std::move(work)); }
  void join() {
    for (;;) {
      std::thread next;
      {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) return;
        next = std::move(threads_.back());
        threads_.pop_back();
      }
      next.join();
    }
  }

 private:
  void start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
  }
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// Records every event sent to the windows; can be told to fail as a shell might.
class RecordingEvents final : public platform::EventService {
 public:
  explicit RecordingEvents(bool fail = false) : fail_(fail) {}
  platform::ShellStatus emit_to_all(const std::string& event,
                                    const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(event, payload_json);
    if (fail_) return Failure{std::string("no window to send to")};
    return Done{};
  }
  std::vector<std::pair<std::string, std::string>> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  bool fail_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

// Records exit requests. When told the loop is out of reach, exit_now throws instead of ending
// the process, so that the test goes on.
class RecordingExit final : public platform::ExitService {
 public:
  explicit RecordingExit(bool loop_reachable) : reachable_(loop_reachable) {}
  bool request_exit(int code) override {
    requested.push_back(code);
    return reachable_;
  }
  [[noreturn]] void exit_now(int code) override {
    throw std::runtime_error("exit_now " + std::to_string(code));
  }
  std::vector<int> requested;

 private:
  bool reachable_;
};

}  // namespace brisko::testing

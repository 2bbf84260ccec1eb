#pragma once

// Small in-memory stand-ins for the shell services the vault bridge uses: task runtime, events
// and exit. For tests that need the whole shell, see src/shell/headless.

#include <cstddef>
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

// A task runtime whose tasks and blocking jobs wait in queues until the test runs them, so a test
// sees exactly what was handed to which pool and when.
class QueuedRuntime final : public platform::TaskRuntime {
 public:
  void spawn(std::function<void()> task) override { push(tasks_, std::move(task)); }
  void spawn_blocking(std::function<void()> job) override { push(jobs_, std::move(job)); }
  void post_to_main(std::function<void()> work) override { push(main_, std::move(work)); }

  std::size_t pending_tasks() { return size(tasks_); }
  std::size_t pending_jobs() { return size(jobs_); }

  // Runs the oldest task or job; false when there is none.
  bool run_next_task() { return run_next(tasks_); }
  bool run_next_job() { return run_next(jobs_); }
  // Runs tasks and jobs (and whatever they queue) until none is left.
  void run_until_idle() {
    while (run_next(tasks_) || run_next(jobs_) || run_next(main_)) {
    }
  }
  // Releases the queued jobs without running them, as a pool that shuts down would.
  void drop_jobs() { take_all(jobs_); }
  void drop_tasks() { take_all(tasks_); }

 private:
  using Queue = std::deque<std::function<void()>>;

  void push(Queue& queue, std::function<void()> work) {
    const std::lock_guard lock(mutex_);
    queue.push_back(std::move(work));
  }
  std::size_t size(Queue& queue) {
    const std::lock_guard lock(mutex_);
    return queue.size();
  }
  bool run_next(Queue& queue) {
    std::function<void()> work;
    {
      const std::lock_guard lock(mutex_);
      if (queue.empty()) return false;
      work = std::move(queue.front());
      queue.pop_front();
    }
    work();
    return true;
  }
  // The work is released outside the lock: releasing it may run code that queues more.
  void take_all(Queue& queue) {
    Queue dropped;
    {
      const std::lock_guard lock(mutex_);
      dropped.swap(queue);
    }
  }

  std::mutex mutex_;
  Queue tasks_;
  Queue jobs_;
  Queue main_;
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

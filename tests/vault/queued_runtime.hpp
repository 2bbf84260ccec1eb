#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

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

}  // namespace brisko::testing

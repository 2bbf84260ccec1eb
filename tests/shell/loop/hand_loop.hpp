#pragma once

// The loop of a shell, turned by hand on the test's thread (the main thread).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/loop/loop_lifetime.hpp"

namespace brisko::shell {

class HandLoop {
 public:
  LoopLifetime::Post post() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
      changed_.notify_all();
    };
  }
  // Runs the next work posted, waiting for it.
  void run_one() {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !posted_.empty(); });
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
  // Waits for work to be posted and leaves it unrun.
  void wait_posted() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !posted_.empty(); });
  }
  // Turns the loop until `done` holds (checked between works); false when it did not within
  // the time, which is a loaded machine's.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        // What `done` waits for may come from another thread without any work posted.
        while (posted_.empty()) {
          if (std::chrono::steady_clock::now() >= deadline) return false;
          lock.unlock();
          if (done()) return true;
          lock.lock();
          changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      work();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace brisko::shell

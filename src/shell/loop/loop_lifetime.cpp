/*
 * Keeps the loop's state (turning, ended, the first exit code, tasks in flight) under one mutex,
 * and each change notifies one condition variable. end and abandon both mark the loop ended so
 * that waiting calls give up; end also blocks until every counted task has run and released what
 * it captured.
 */
#include "shell/loop/loop_lifetime.hpp"

#include "platform/process_spawner.hpp"

namespace brisko::shell {

void LoopLifetime::start() {
  std::lock_guard lock(mutex_);
  running_ = true;
}

bool LoopLifetime::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (!running_ || ended_) return false;
  // A later request keeps the first code: request_exit(3) after request_exit(0) returns true, and
  // the exit code stays 0.
  if (!exit_code_) exit_code_ = code;
  return true;
}

int LoopLifetime::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(0);
}

std::function<void()> LoopLifetime::counted(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    ++tasks_in_flight_;
  }
  return [this, task = std::move(task)]() mutable {
    task();
    task = nullptr;  // what it holds (the core's state among it) goes before the loop's end
    {
      std::lock_guard lock(mutex_);
      --tasks_in_flight_;
    }
    changed_.notify_all();
  };
}

void LoopLifetime::end() {
  bool quitting = false;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    quitting = exit_code_.has_value();
  }
  changed_.notify_all();
  if (quitting) platform::stop_child_processes();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return tasks_in_flight_ == 0; });
}

void LoopLifetime::abandon() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

}  // namespace brisko::shell

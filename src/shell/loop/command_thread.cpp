#include "shell/loop/command_thread.hpp"

#include <utility>

namespace brisko::shell {

CommandThread::CommandThread() : thread_([this] { run(); }) {}

CommandThread::~CommandThread() { stop(); }

void CommandThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  changed_.notify_one();
}

void CommandThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  changed_.notify_one();
  if (thread_.joinable() && !on_thread()) thread_.join();
  // Destroyed here, outside the lock: what the work holds may post on its way out.
  dropped.clear();
}

void CommandThread::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    // What the work held (a command's call, its resolver) goes before the next one starts.
    work = nullptr;
  }
}

}  // namespace brisko::shell

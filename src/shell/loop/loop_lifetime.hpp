#pragma once

// The life of a desktop shell's event loop as the other threads see it: whether the loop turns,
// the exit code asked for, and the tasks still running. Each shell turns its own loop (gtk_main,
// GetMessageW) on the main thread and tells this when it starts and when it has returned; calls
// from other threads are posted to the loop and waited for, and fail once the loop has ended
// instead of waiting for ever.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/result.hpp"

namespace brisko::shell {

class LoopLifetime {
 public:
  // Hands work to the loop, to run on the main thread.
  using Post = std::function<void(std::function<void()>)>;

  // The constructing thread is the main thread.
  LoopLifetime() = default;
  LoopLifetime(const LoopLifetime&) = delete;
  LoopLifetime& operator=(const LoopLifetime&) = delete;
  ~LoopLifetime() = default;

  [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // The loop turns from now on: calls from other threads are posted to it.
  void start();
  // Keeps the first code asked for. False while the loop is not turning: none would end.
  bool request_exit(int code);
  // The code asked for; 0 when none was.
  [[nodiscard]] int exit_code() const;

  // `task`, counted in flight from now until it has run and let go of what it holds: the loop's
  // end waits for it. For a worker thread to run.
  std::function<void()> counted(std::function<void()> task);

  // Runs `work` on the main thread: at once there, else posted through `post` and waited for.
  // Fails when the loop is not turning, or ends before it ran the work.
  template <typename R>
  R call_on_main(const Post& post, std::function<R()> work);

  // The loop has returned. Calls waiting for it fail from now on; an exit asked for (Quit) ends
  // the child processes still running (a refresh's bw runs may take minutes), so the program
  // exits at once and none of them outlives it. Tasks still running finish before this returns:
  // they hold the core's state, and their calls to the loop fail instead of waiting.
  void end();
  // The shell goes: calls still waiting fail.
  void abandon();

 private:
  std::thread::id main_thread_ = std::this_thread::get_id();
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool ended_ = false;
  std::optional<int> exit_code_;
  std::size_t tasks_in_flight_ = 0;
};

template <typename R>
R LoopLifetime::call_on_main(const Post& post, std::function<R()> work) {
  if (on_main_thread()) return work();
  struct Slot {
    std::optional<R> result;
  };
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    if (!running_ || ended_) return R(Failure{std::string("the event loop is not running")});
  }
  post([this, slot, work = std::move(work)] {
    R result = work();
    std::lock_guard lock(mutex_);
    slot->result.emplace(std::move(result));
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return slot->result.has_value() || ended_; });
  if (!slot->result) return R(Failure{std::string("the event loop has ended")});
  return std::move(*slot->result);
}

}  // namespace brisko::shell

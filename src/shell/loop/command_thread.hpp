#pragma once

// The one thread of a desktop shell that runs the core: page commands, tray picks, hotkey
// presses, window events and the set-up hook, one at a time, each to its end, in the order they
// arrived. A command may hold it for seconds while `bw` runs; the toolkit's own thread meanwhile
// only turns its loop (answers the desktop's pings, paints, serves the web views), and what the
// running command asks of a window is posted to that loop and waited for (LoopLifetime).
//
// The toolkit's thread never waits for this one while the loop turns, so neither can hold up
// the other: the only wait between them is this thread's for the loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brisko::shell {

class CommandThread {
 public:
  // Starts the thread.
  CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;
  ~CommandThread();

  // Runs `work` on the thread after all work posted before it. Dropped once stopped.
  void post(std::function<void()> work);
  [[nodiscard]] bool on_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Lets the work in hand finish, drops what waits (a page's pending calls are then answered for
  // nobody) and joins. For the loop's end, once calls to the loop fail instead of waiting.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread thread_;                       // last: starts once the rest exists
};

}  // namespace brisko::shell

#pragma once

#include <mutex>
#include <set>

namespace brisko::platform {

// The children a spawner is running, so that the program's exit can end them. A `Holder` names
// one child together with everything it started (a process group, a job); `End` kills what a
// holder names. The spawner keeps a holder listed only while its name cannot be reused, so ending
// it never reaches a stranger.
template <typename Holder, void (*End)(Holder)>
class RunningChildren {
 public:
  [[nodiscard]] bool accepting() {
    const std::lock_guard lock(mutex_);
    return stops_ == 0;
  }
  // A child that starts while the exit is under way (it passed accepting() just before) is ended
  // at once.
  void started(Holder holder) {
    const std::lock_guard lock(mutex_);
    running_.insert(holder);
    if (stops_ > 0) End(holder);
  }
  void finished(Holder holder) {
    const std::lock_guard lock(mutex_);
    running_.erase(holder);
  }
  // Ends every listed child and makes accepting() false until the matching resume(); calls nest.
  void stop() {
    const std::lock_guard lock(mutex_);
    ++stops_;
    for (const Holder holder : running_) End(holder);
  }
  void resume() {
    const std::lock_guard lock(mutex_);
    if (stops_ > 0) --stops_;
  }

 private:
  std::mutex mutex_;
  std::set<Holder> running_;
  int stops_ = 0;
};

}  // namespace brisko::platform

/*
 * Tests LoopLifetime, with a HandLoop as the main thread's loop, turned by hand on the test's
 * thread. From the main thread, call_on_main runs its work at once. From another thread it posts
 * the work and waits for it, or fails with "not running" before start() and after end(). A call
 * already waiting fails with "has ended" whether the loop ends by end() or by abandon().
 * request_exit keeps only the first code asked for while the loop turns, and end() waits for the
 * tasks wrapped by counted().
 */
#include "shell/loop/loop_lifetime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hand_loop.hpp"

namespace brisko::shell {
namespace {

using Answer = Result<std::thread::id, std::string>;

// The answer carries the id of whichever thread ran it, so each test can tell where call_on_main
// ran its work.
Answer which_thread() { return std::this_thread::get_id(); }

// Nothing turns the hand loop while this waits on get(), so it only returns when the call fails
// without waiting for posted work.
Answer call_from_worker(LoopLifetime& loop, HandLoop& hand) {
  return std::async(std::launch::async,
                    [&] { return loop.call_on_main<Answer>(hand.post(), which_thread); })
      .get();
}

TEST(LoopLifetime, CallsFromOtherThreadsRunOnTheMainThreadOnlyWhileTheLoopTurns) {
  LoopLifetime loop;
  HandLoop hand;
  // On the main thread the work runs at once, with the loop turning or not.
  EXPECT_EQ(loop.call_on_main<Answer>(hand.post(), which_thread).value(),
            std::this_thread::get_id());

  // Before start() a worker's call fails at once; it neither posts nor waits.
  const Answer before = call_from_worker(loop, hand);
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "the event loop is not running");

  loop.start();
  auto answer = std::async(std::launch::async,
                           [&] { return loop.call_on_main<Answer>(hand.post(), which_thread); });
  // The worker has posted the work through hand.post(); run_one runs it here, so the answer is the
  // main thread's id.
  hand.run_one();
  EXPECT_EQ(answer.get().value(), std::this_thread::get_id());

  loop.end();
  const Answer after = call_from_worker(loop, hand);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "the event loop is not running");
}

TEST(LoopLifetime, ACallWaitingWhenTheLoopEndsFails) {
  // Both ways of ending must fail the waiting call with the same error.
  for (const bool shell_goes : {false, true}) {
    LoopLifetime loop;
    HandLoop hand;
    loop.start();
    auto answer = std::async(std::launch::async,
                             [&] { return loop.call_on_main<Answer>(hand.post(), which_thread); });
    // Ending only after the work is posted makes sure the call is already waiting, not merely
    // about to start.
    hand.wait_posted();
    if (shell_goes) {
      loop.abandon();
    } else {
      loop.end();
    }
    const Answer ended = answer.get();
    ASSERT_FALSE(ended.ok()) << shell_goes;
    EXPECT_EQ(ended.error(), "the event loop has ended") << shell_goes;
  }
}

TEST(LoopLifetime, TheFirstExitCodeAskedForWhileTheLoopTurnsIsKept) {
  LoopLifetime loop;
  // Outside a turning loop the request is refused and the code stays 0.
  EXPECT_FALSE(loop.request_exit(3));
  EXPECT_EQ(loop.exit_code(), 0);
  loop.start();
  EXPECT_TRUE(loop.request_exit(4));
  // Accepted, but it does not replace the 4 asked for first.
  EXPECT_TRUE(loop.request_exit(5));
  EXPECT_EQ(loop.exit_code(), 4);
  loop.end();
  EXPECT_FALSE(loop.request_exit(6));
  EXPECT_EQ(loop.exit_code(), 4);
}

TEST(LoopLifetime, TheEndWaitsForTheTasksInFlightToFinishAndLetGoOfWhatTheyHold) {
  LoopLifetime loop;
  HandLoop hand;  // never turned: each task's call waits until the loop ends, then fails
  loop.start();
  std::atomic<int> failed_calls{0};
  auto state = std::make_shared<int>(0);  // the core's state, which the tasks hold
  const std::weak_ptr<int> held = state;
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    // Each worker runs inside counted(), so end() knows to wait for it, and each lambda holds its
    // own copy of state.
    workers.emplace_back(loop.counted([&, state] {
      if (!loop.call_on_main<Answer>(hand.post(), which_thread).ok()) failed_calls.fetch_add(1);
    }));
  }
  // After this reset only the tasks' copies keep the int alive, so held.expired() after end()
  // shows every task finished and released its lambda.
  state.reset();
  loop.end();
  EXPECT_EQ(failed_calls.load(), 3);
  EXPECT_TRUE(held.expired());
  for (std::thread& worker : workers) worker.join();
}

}  // namespace
}  // namespace brisko::shell

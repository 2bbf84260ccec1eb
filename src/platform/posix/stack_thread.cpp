/*
 * Runs `work` on a new pthread with the requested stack size and blocks until it ends; run_work
 * adapts the std::function to pthread's entry signature, and a failure at setup comes back as
 * strerror text.
 */
#include "platform/stack_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <utility>

namespace brisko::platform {
namespace {

void* run_work(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status<std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  // std::thread cannot choose its stack size, so this goes through pthread attributes.
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) {
    return Failure{std::string(std::strerror(rc))};
  }
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    // The thread gets a pointer to the local `work`; this stays valid only because pthread_join
    // below waits before the function returns.
    rc = pthread_create(&thread, &attr, &run_work, &work);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return Failure{std::string(std::strerror(rc))};
  }
  pthread_join(thread, nullptr);
  return Done{};
}

}  // namespace brisko::platform

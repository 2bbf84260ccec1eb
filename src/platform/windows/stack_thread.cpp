#include "platform/stack_thread.hpp"

#include <windows.h>

#include "platform/atomic_file.hpp"

namespace brisko::platform {
namespace {

DWORD WINAPI run_work(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

Status<std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  // The executable's header gives new threads 2 MiB; the reservation flag makes the size the
  // thread's reserved stack rather than its first commit.
  HANDLE thread = ::CreateThread(nullptr, stack_bytes, &run_work, &work,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return Failure{os_error_text(static_cast<int>(::GetLastError()))};
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return Done{};
}

}  // namespace brisko::platform

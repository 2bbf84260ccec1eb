#pragma once

#include <windows.h>

namespace brisko::platform::windows {

// How often one start is tried when its new process died in its own start-up.
inline constexpr int kProcessStartTries = 3;

// Under Wine, CreateProcessW returns only after the new process has been through a start-up of
// its own (a Unix process, Wine's loader), and now and then, on a loaded machine, that start-up
// dies: CreateProcessW then fails with ERROR_INTERNAL_ERROR and there is no process. The program
// has not run, so starting it again cannot run it twice. `create` is one CreateProcessW call;
// true when one of the tries made the process, else false with the last try's error in `error`.
template <typename Create>
bool create_process_with_tries(const Create& create, DWORD& error) {
  for (int tries = 1;; ++tries) {
    if (create()) return true;
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || tries == kProcessStartTries) return false;
  }
}

}  // namespace brisko::platform::windows

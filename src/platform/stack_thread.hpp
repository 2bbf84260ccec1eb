#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace brisko::platform {

// Runs `work` on a new thread whose stack reserves `stack_bytes`, and waits for it to end. Fails,
// without running `work`, when the platform cannot create such a thread.
Status<std::string> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace brisko::platform

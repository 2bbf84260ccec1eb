#include "shell/gtk/private_memory.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace brisko::shell::gtk {

void keep_memory_private() noexcept {
  // Both are best effort: a failure leaves the program no worse off than before, and there is
  // nothing better to do at start-up than to carry on.
  const rlimit no_core{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &no_core);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace brisko::shell::gtk

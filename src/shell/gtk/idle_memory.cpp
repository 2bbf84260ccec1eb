#include "shell/gtk/idle_memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brisko::shell::gtk {
namespace {

// Long enough for a page's start sequence (its first commands and their replies) to end.
constexpr guint kQuietSeconds = 2;

}  // namespace

IdleMemory::~IdleMemory() {
  if (pending_ != 0) g_source_remove(pending_);
}

void IdleMemory::page_loaded() {
  if (pending_ != 0) g_source_remove(pending_);
  pending_ = g_timeout_add_seconds_full(G_PRIORITY_LOW, kQuietSeconds, &IdleMemory::release, this,
                                        nullptr);
}

gboolean IdleMemory::release(gpointer self) {
  auto* memory = static_cast<IdleMemory*>(self);
  memory->pending_ = 0;
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  return G_SOURCE_REMOVE;
}

}  // namespace brisko::shell::gtk

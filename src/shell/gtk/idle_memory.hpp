#pragma once

#include <glib.h>

namespace brisko::shell::gtk {

// Gives back to the system what the program's start-up allocated and then freed (the tray icon
// decoded at full size, the pages' files while they were served, the windows' first layout).
// glibc keeps freed blocks below the top of its heaps resident; once the pages have loaded the
// program idles, mostly with its overlay hidden, and would hold them for as long as it runs.
class IdleMemory {
 public:
  IdleMemory() = default;
  IdleMemory(const IdleMemory&) = delete;
  IdleMemory& operator=(const IdleMemory&) = delete;
  ~IdleMemory();

  // A page finished loading: once the loop has been quiet for a while after the last one, the
  // freed memory goes back. A page's own start runs on for a moment after its load.
  void page_loaded();

 private:
  static gboolean release(gpointer self);

  guint pending_ = 0;
};

}  // namespace brisko::shell::gtk

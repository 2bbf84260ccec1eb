// The desktop program: the core's start-up over the GTK shell.

#include "app/application/start.hpp"
#include "manifest/app_context.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/private_memory.hpp"

int main() {
  // Before anything else: GTK and the core start threads of their own.
  brisko::shell::gtk::keep_memory_private();
  brisko::shell::gtk::GtkShell shell;
  return brisko::app::run(shell, &brisko::manifest::build_app_context);
}

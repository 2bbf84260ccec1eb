// The desktop program: the core's start-up over the GTK shell.

#include "app/application/start.hpp"
#include "manifest/app_context.hpp"
#include "shell/gtk/gtk_shell.hpp"

int main() {
  brisko::shell::gtk::GtkShell shell;
  return brisko::app::run(shell, &brisko::manifest::build_app_context);
}

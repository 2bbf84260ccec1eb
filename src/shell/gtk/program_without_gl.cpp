#include "shell/gtk/program_without_gl.hpp"

#include <EGL/egl.h>

#include <cstdlib>
#include <cstring>

#include "shell/gtk/web_engine_environment.hpp"

namespace brisko::shell::gtk {
namespace {

// WebKit's own reading of the variable: set to anything but "0" turns the renderer off.
bool dmabuf_renderer_off() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
  const char* value = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  return value != nullptr && std::strcmp(value, "0") != 0;
}

}  // namespace

void keep_gl_out_of_program() {
  if (!dmabuf_renderer_off()) return;  // that renderer shows the pages through OpenGL here

  set_for_this_program("GDK_GL", "disable");

  // NOLINTBEGIN(concurrency-mt-unsafe): no other thread runs yet
  // The EGL dispatcher (libglvnd) reads the list of drivers once, at the first call that needs
  // it. It reads it now with none named, so WebKit finds no EGL display in this process; the
  // web process, started later, inherits the environment as it was and finds its driver.
  // Another dispatcher ignores the variable, and EGL then works here as before.
  constexpr const char* kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
  if (std::getenv(kVendorFiles) != nullptr) return;  // the user's own list stands
  ::setenv(kVendorFiles, "", 1);
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  ::unsetenv(kVendorFiles);
  // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace brisko::shell::gtk

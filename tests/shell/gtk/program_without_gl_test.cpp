#include "shell/gtk/program_without_gl.hpp"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fake_bw/fake_bw.hpp"
#include "platform/environment.hpp"

namespace brisko::shell::gtk {
namespace {

using brisko::testing::ScopedEnv;

constexpr EGLenum kSurfacelessPlatform = 0x31DD;  // EGL_PLATFORM_SURFACELESS_MESA

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Whether this process finds Mesa's EGL display. The EGL dispatcher reads its driver list once
// a process, so each test asks in a child of its own, forked from a test process that has not
// touched EGL.
bool finds_an_egl_display() {
  return eglGetPlatformDisplay(kSurfacelessPlatform, EGL_DEFAULT_DISPLAY, nullptr) !=
         EGL_NO_DISPLAY;
}

// With the DMA-BUF renderer off (as the program sets it), GDK is told to leave GL alone and
// this process finds no EGL display at all, while the environment its children inherit names
// no EGL driver list: the web process still finds its own.
TEST(ProgramWithoutGl, WithTheRendererOffThisProcessFindsNoGlButItsChildrenDo) {
  ScopedEnv renderer("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  ScopedEnv gdk("GDK_GL", std::nullopt);
  ScopedEnv vendors("__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt);
  EXPECT_EXIT(
      {
        keep_gl_out_of_program();
        if (env("GDK_GL") != "disable") std::_Exit(1);
        if (!platform::is_withheld_from_children("GDK_GL")) std::_Exit(2);
        if (env("__EGL_VENDOR_LIBRARY_FILENAMES")) std::_Exit(3);
        std::_Exit(finds_an_egl_display() ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without it, the same question finds Mesa's display: the test above shows the difference the
// program makes, not a machine without a driver.
TEST(ProgramWithoutGl, WithoutItThisMachineHasAnEglDisplay) {
  EXPECT_EXIT(std::_Exit(finds_an_egl_display() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Where the renderer draws (the user turned it back on) GL stays; the user's own GDK_GL and
// EGL driver list stand, and are passed on.
TEST(ProgramWithoutGl, LeavesTheUsersChoicesAlone) {
  struct Case {
    const char* renderer;
    std::optional<std::string> gdk_gl;
    std::optional<std::string> vendors;
  };
  const Case cases[] = {
      {"0", std::nullopt, std::nullopt},
      {"1", "gles", "/etc/my-egl.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("renderer ") + c.renderer);
    ScopedEnv renderer("WEBKIT_DISABLE_DMABUF_RENDERER", c.renderer);
    ScopedEnv gdk("GDK_GL", c.gdk_gl);
    ScopedEnv vendors("__EGL_VENDOR_LIBRARY_FILENAMES", c.vendors);
    keep_gl_out_of_program();
    EXPECT_EQ(env("GDK_GL"), c.gdk_gl);
    EXPECT_FALSE(platform::is_withheld_from_children("GDK_GL"));
    EXPECT_EQ(env("__EGL_VENDOR_LIBRARY_FILENAMES"), c.vendors);
  }
}

}  // namespace
}  // namespace brisko::shell::gtk

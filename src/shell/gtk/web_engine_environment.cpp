#include "shell/gtk/web_engine_environment.hpp"

#include <array>
#include <cstdlib>

#include "platform/environment.hpp"

namespace brisko::shell::gtk {
namespace {

struct EngineVariable {
  const char* name;
  const char* value;
};

constexpr std::array kEngineVariables{
    // The pages are drawn without the GPU: the DMA-BUF renderer would only set up OpenGL
    // through GLX in this program to show bitmaps the web process drew, about 6 MB and part of
    // the start for nothing. With it off, the program needs no GL at all (program_without_gl).
    EngineVariable{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    // The pages' scripts are small, short and mostly wait on the core: JavaScriptCore's JIT
    // would keep its compilers resident (about 5 MB of the web process) and write executable
    // code into the process that shows the vault, for speed these scripts do not need.
    EngineVariable{"JSC_useJIT", "false"},
};

}  // namespace

void set_for_this_program(const char* name, const char* value) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
  if (std::getenv(name) != nullptr) return;  // the user's own choice stands
  ::setenv(name, value, 1);
  platform::withhold_from_children(name);
}

void prepare_web_engine_environment() {
  for (const EngineVariable& variable : kEngineVariables) {
    set_for_this_program(variable.name, variable.value);
  }
}

}  // namespace brisko::shell::gtk

#pragma once

namespace brisko::shell::gtk {

// While the DMA-BUF renderer is off, the pages are drawn in the web process without the GPU and
// shown here as bitmaps: this program has no use for OpenGL. GDK would still set up GLX when it
// opens the display (to choose its visuals) and WebKit an EGL display before it starts a web
// process, and either one loads Mesa's driver and with it LLVM, whose relocated tables alone
// keep 8 MB of this process's memory. Keeps both out of this process, and only this one: the
// web process draws through EGL, and the user's own GDK_GL stands.
//
// Runs after `prepare_web_engine_environment` (which turns the renderer off unless the user
// chose otherwise) and before GTK starts, while this is the only thread.
void keep_gl_out_of_program();

}  // namespace brisko::shell::gtk

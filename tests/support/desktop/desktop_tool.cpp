// Sets up and inspects the test display the way a person's desktop is: a wallpaper on the root
// window (as wallpaper setters leave it, so that a compositor paints it too), and waits for the
// window manager or the compositor to take the screen.
//   desktop_tool wallpaper '#rrggbb'   fills the root window with the colour; the pixmap stays
//                                       after the tool exits
//   desktop_tool wait-wm               waits until a window manager announces itself
//   desktop_tool wait-compositor       waits until a compositing manager owns the screen
// Exit code 0 when done, 1 on a bad argument or no display, 2 when waiting timed out.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool wallpaper(Display* display, const char* colour_text) {
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XColor colour;
  if (XParseColor(display, DefaultColormap(display, screen), colour_text, &colour) == 0 ||
      XAllocColor(display, DefaultColormap(display, screen), &colour) == 0) {
    std::fprintf(stderr, "desktop_tool: not a colour: %s\n", colour_text);
    return false;
  }
  const auto width = static_cast<unsigned>(DisplayWidth(display, screen));
  const auto height = static_cast<unsigned>(DisplayHeight(display, screen));
  const Pixmap pixmap = XCreatePixmap(display, root, width, height,
                                      static_cast<unsigned>(DefaultDepth(display, screen)));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XSetForeground(display, gc, colour.pixel);
  XFillRectangle(display, pixmap, gc, 0, 0, width, height);
  XFreeGC(display, gc);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    const Atom atom = XInternAtom(display, name, False);
    XChangeProperty(display, root, atom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
  }
  // The pixmap outlives this connection, as the root window's background.
  XSetCloseDownMode(display, RetainPermanent);
  return true;
}

bool window_manager_running(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                     XA_WINDOW, &type, &format, &count, &after, &data);
  const bool found = got == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

bool compositor_running(Display* display) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != 0;
}

int wait_until(Display* display, bool (*ready)(Display*)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready(display)) {
    if (std::chrono::steady_clock::now() > deadline) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: desktop_tool wallpaper COLOUR | wait-wm | wait-compositor\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "desktop_tool: cannot open the display\n");
    return 1;
  }
  int code = 1;
  if (std::strcmp(argv[1], "wallpaper") == 0 && argc == 3) {
    code = wallpaper(display, argv[2]) ? 0 : 1;
  } else if (std::strcmp(argv[1], "wait-wm") == 0) {
    code = wait_until(display, &window_manager_running);
  } else if (std::strcmp(argv[1], "wait-compositor") == 0) {
    code = wait_until(display, &compositor_running);
  }
  XCloseDisplay(display);
  return code;
}

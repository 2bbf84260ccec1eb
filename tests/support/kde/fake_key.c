// Presses keys as a keyboard does, through KWin's fake-input protocol: every key of the arguments
// (Linux input key codes) down in order, then up in the opposite order, as a person presses a
// hotkey. KWin routes the keys through its input and kglobalaccel like a real keyboard's.
//   fake_key CODE...   (on the Wayland display of WAYLAND_DISPLAY)

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake_input;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
  (void)data;
  // keyboard_key came with version 4.
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
  }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: fake_key CODE...\n");
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "fake_key: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (fake_input == NULL) {
    fprintf(stderr, "fake_key: the compositor offers no fake input (version 4) to this program\n");
    wl_display_disconnect(display);
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "Brisko test", "presses the hotkey");
  for (int i = 1; i < argc; ++i) {
    org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)strtoul(argv[i], NULL, 10),
                                         WL_KEYBOARD_KEY_STATE_PRESSED);
    wl_display_roundtrip(display);
  }
  for (int i = argc - 1; i >= 1; --i) {
    org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)strtoul(argv[i], NULL, 10),
                                         WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
  }
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_registry_destroy(registry);
  const int failed = wl_display_roundtrip(display) < 0;
  wl_display_disconnect(display);
  return failed;
}

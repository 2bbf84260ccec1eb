#include "shell/gtk/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "manifest/app_manifest.hpp"
#include "platform/environment.hpp"
#include "platform/process_spawner.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/gtk/gtk_page_host.hpp"
#include "shell/gtk/gtk_window_record.hpp"
#include "shell/gtk/idle_memory.hpp"
#include "shell/gtk/portal_hotkeys.hpp"
#include "shell/gtk/program_without_gl.hpp"
#include "shell/gtk/tray_indicator.hpp"
#include "shell/gtk/web_engine_environment.hpp"
#include "shell/gtk/x11_hotkeys.hpp"

namespace brisko::shell::gtk {

namespace fs = std::filesystem;

namespace {

using platform::ShellStatus;

std::string no_window_text(const std::string& label) {
  return "window \"" + label + "\" not found";
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

platform::Folders folders_for(const std::string& identifier) {
  platform::Folders folders;
  folders.app_config_dir = fs::path(g_get_user_config_dir()) / identifier;
  folders.app_data_dir = fs::path(g_get_user_data_dir()) / identifier;
  folders.temp_dir = fs::path(g_get_tmp_dir());
  return folders;
}

// GTK's font resolution in 1024ths of a dot per inch, as GTK assumes it when nothing sets it.
constexpr gint kDefaultXftDpi = 96 * 1024;

// On Wayland, with GTK_USE_PORTAL set (as Plasma sets it), GTK takes its settings from the desktop
// portal, and a portal that answers none of GNOME's interface settings leaves the font resolution
// at 0. The web views size their text from it: the pages' text came out millions of pixels tall,
// the overlay stayed at its tallest and showed only a sliver of its panel, over the see-through
// rest of the window. A resolution of 0 means nothing set: GTK's own default takes its place, at
// start and whenever the settings change to 0.
void keep_font_resolution(GtkSettings* settings) {
  gint dpi = 0;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  if (dpi == 0) g_object_set(settings, "gtk-xft-dpi", kDefaultXftDpi, nullptr);
}

void on_font_resolution_changed(GtkSettings* settings, GParamSpec* /*spec*/, gpointer /*data*/) {
  keep_font_resolution(settings);
}

}  // namespace

// ---------------------------------------------------------------- construction

GtkShell::GtkShell()
    : core_(
          loop_, [this](std::function<void()> work) { post_to_main(std::move(work)); },
          [this](const std::string& label) {
            if (Window* window = find_window(label)) gtk_widget_destroy(window->widget);
          }),
      folders_(folders_for(std::string(manifest::kIdentifier))) {
  // First, while this is the only thread: WebKit's processes inherit the environment, and so
  // does the browser a link opens in. Neither gets the user's own `bw` secrets.
  platform::drop_bw_secret_variables();
  prepare_web_engine_environment();
  keep_gl_out_of_program();
  display_ok_ = gtk_init_check(nullptr, nullptr) == TRUE;
  if (GtkSettings* settings = display_ok_ ? gtk_settings_get_default() : nullptr) {
    keep_font_resolution(settings);
    g_signal_connect(settings, "notify::gtk-xft-dpi", G_CALLBACK(&on_font_resolution_changed),
                     nullptr);
  }
  const auto cores = std::max(2U, std::thread::hardware_concurrency());
  const auto run = [](gpointer data, gpointer /*unused*/) {
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    delete task;
  };
  workers_ = g_thread_pool_new(run, nullptr, static_cast<gint>(cores), FALSE, nullptr);
  blocking_ = g_thread_pool_new(run, nullptr, 64, FALSE, nullptr);
}

GtkShell::~GtkShell() {
  loop_.abandon();  // the command's calls to the loop fail: its thread can end
  core_.stop();
  bridge_.reset();  // replies still on their way now go nowhere
  loop_.abandon();
  g_thread_pool_free(workers_, FALSE, TRUE);
  g_thread_pool_free(blocking_, FALSE, TRUE);
  hotkeys_.reset();
  tray_.reset();
  if (context_) g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
  for (auto& [label, window] : windows_) forget_window(*window);
  windows_.clear();
  idle_memory_.reset();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (notify_ready_) notify_uninit();
}

ShellStatus GtkShell::build_app(platform::AppContext context, platform::AppHooks hooks) {
  if (!display_ok_) return Failure{std::string("cannot open the display")};
  if (context_) return Failure{std::string("the application is built already")};
  folders_ = folders_for(context.identity.identifier);
  if (context.default_window_icon) {
    if (GdkPixbuf* icon = pixbuf_from(*context.default_window_icon)) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
  }
  context_ = std::move(context);
  hooks_ = std::move(hooks);
  g_signal_connect(gdk_screen_get_default(), "composited-changed",
                   G_CALLBACK(+[](GdkScreen* /*screen*/, gpointer shell) {
                     static_cast<GtkShell*>(shell)->on_composited_changed();
                   }),
                   this);
  if (on_x11_display()) {
    hotkeys_ = std::make_unique<X11Hotkeys>([this](std::uint32_t time) { user_time_ = time; });
  } else {
    hotkeys_ = std::make_unique<PortalHotkeys>(
        PortalHotkeys::Options{.app_id = std::string(manifest::kIdentifier)},
        [this](const std::string& token) { activation_token_ = token; });
  }
  setup_web_context();
  setup_page_bridge();
  core_.connect(&hooks_, bridge_.get());
  return Done{};
}

// ---------------------------------------------------------------- loop, tasks, exit

Result<int, std::string> GtkShell::run_event_loop() {
  if (!context_) return Failure{std::string("the application is not built")};
  loop_.start();
  // Set-up runs once the loop turns: the configured windows first, then the core's hook on the
  // command thread, as every later call of the core.
  post_to_main([this] {
    for (const platform::WindowSettings& settings : context_->configured_windows) {
      if (auto built = build_window(settings); !built) {
        startup_failure_ = built.error();
        gtk_main_quit();
        return;
      }
    }
    core_.run([this] {
      auto done = hooks_.setup ? hooks_.setup() : platform::ShellStatus(Done{});
      post_to_main([this, done = std::move(done)] {
        if (!done) {
          startup_failure_ = done.error();
          gtk_main_quit();
          return;
        }
        if (observer_ != nullptr) observer_->on_ready();
      });
    });
  });
  gtk_main();
  // First the loop's end, which fails the command thread's calls to it, then that thread.
  loop_.end();
  core_.stop();
  if (hotkeys_) hotkeys_->unregister_all();
  if (tray_) {
    tray_->remove_icon_file();
    tray_->flush_bus();
  }
  if (startup_failure_) return Failure{*startup_failure_};
  return loop_.exit_code();
}

void GtkShell::push_task(GThreadPool* pool, std::function<void()> work) {
  g_thread_pool_push(pool, new std::function<void()>(loop_.counted(std::move(work))), nullptr);
}

void GtkShell::spawn(std::function<void()> task) { push_task(workers_, std::move(task)); }

void GtkShell::spawn_blocking(std::function<void()> job) { push_task(blocking_, std::move(job)); }

void GtkShell::post_to_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(work)),
                  &drop_posted);
}

template <typename R>
R GtkShell::call_on_main(std::function<R()> work) {
  return loop_.call_on_main<R>(
      [this](std::function<void()> posted) { post_to_main(std::move(posted)); }, std::move(work));
}

bool GtkShell::request_exit(int code) {
  if (!loop_.request_exit(code)) return false;
  // At idle priority: the loop ends after the handler that asked (a tray click, a page command)
  // has returned and what it queued at default priority has run.
  g_idle_add(
      [](gpointer /*unused*/) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return true;
}

void GtkShell::exit_now(int code) {
  platform::stop_child_processes();
  if (loop_.on_main_thread()) {
    if (hotkeys_) hotkeys_->unregister_all();
    if (tray_) {
      tray_->remove_icon_file();
      tray_->flush_bus();
    }
  }
  std::exit(code);
}

// ---------------------------------------------------------------- tray, images, notifications

ShellStatus GtkShell::create_tray(const std::vector<platform::TrayMenuItem>& items,
                                  const std::optional<platform::RgbaImage>& image,
                                  bool /*menu_on_left_click*/, platform::TrayMenuHandler handler) {
  // A StatusNotifierItem opens its menu on a click of either button; nothing to choose.
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!context_) return Failure{std::string("the application is not built")};
    if (tray_) return Failure{std::string("the tray icon exists already")};
    auto tray = std::make_unique<TrayIndicator>();
    const fs::path icon_dir = fs::path(g_get_user_runtime_dir()) / context_->identity.identifier;
    auto created = tray->create("brisko", icon_dir, items, image,
                                [this, handler = std::move(handler)](const std::string& id) {
                                  core_.run([handler, id] { handler(id); });
                                });
    if (!created) return created;
    tray_ = std::move(tray);
    return Done{};
  });
}

GdkPixbuf* GtkShell::pixbuf_from(const platform::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4U) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4U));
  g_bytes_unref(bytes);
  return pixbuf;
}

Result<platform::RgbaImage, std::string> GtkShell::decode_png(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (loader == nullptr) {
    std::string text = error != nullptr ? error->message : "no PNG loader";
    if (error != nullptr) g_error_free(error);
    return Failure{text};
  }
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) == TRUE &&
                       gdk_pixbuf_loader_close(loader, &error) == TRUE;
  if (!written) {
    std::string text = error != nullptr ? error->message : "cannot decode the PNG";
    if (error != nullptr) g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return Failure{text};
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // An RGBA image (the tray's, 1024 x 1024) is read where the loader left it: another copy of
  // its 4 MiB with an alpha channel added cost half as much again as decoding it, on the main
  // thread while the overlay's web process starts.
  const bool is_rgba = decoded != nullptr && gdk_pixbuf_get_has_alpha(decoded) == TRUE &&
                       gdk_pixbuf_get_n_channels(decoded) == 4 &&
                       gdk_pixbuf_get_bits_per_sample(decoded) == 8;
  GdkPixbuf* rgba = decoded == nullptr ? nullptr
                    : is_rgba          ? GDK_PIXBUF(g_object_ref(decoded))
                                       : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(loader);
  if (rgba == nullptr) return Failure{std::string("cannot decode the PNG")};
  platform::RgbaImage out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  out.pixels.reserve(std::size_t{out.width} * out.height * 4U);
  for (std::size_t row = 0; row < out.height; ++row) {
    const guint8* line = pixels + row * stride;
    out.pixels.insert(out.pixels.end(), line, line + std::size_t{out.width} * 4U);
  }
  g_object_unref(rgba);
  return out;
}

std::optional<platform::RgbaImage> GtkShell::default_window_icon() const {
  if (!context_) return std::nullopt;
  return context_->default_window_icon;
}

ShellStatus GtkShell::notify(const std::string& title, const std::string& body) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!notify_ready_) {
      const std::string name = context_ ? context_->identity.display_name : "Brisko";
      notify_ready_ = notify_init(name.c_str()) == TRUE;
      if (!notify_ready_) return Failure{std::string("cannot start the notification service")};
    }
    NotifyNotification* notification =
        notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    const gboolean shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (shown == TRUE) return Done{};
    std::string text = error != nullptr ? error->message : "the notification was not shown";
    if (error != nullptr) g_error_free(error);
    return Failure{text};
  });
}

// ---------------------------------------------------------------- hotkeys

template <typename R>
R GtkShell::call_hotkeys(std::function<R()> work) {
  // The portal's registration may wait minutes for the desktop (which may ask the person): it
  // waits on the calling thread, the core's, and the main loop goes on meanwhile.
  if (hotkeys_ && hotkeys_->registers_off_main_thread()) return work();
  return call_on_main<R>(std::move(work));
}

ShellStatus GtkShell::register_hotkey(const std::string& text, platform::HotkeyHandler handler) {
  return call_hotkeys<ShellStatus>([&]() -> ShellStatus {
    if (!hotkeys_) return Failure{std::string("the application is not built")};
    return hotkeys_->register_hotkey(
        text, [this, handler = std::move(handler)](const std::string& hotkey,
                                                   platform::HotkeyEventState state) {
          if (observer_ != nullptr) observer_->on_hotkey(hotkey, state);
          // What the press came with (its X time, the portal's activation token) is for the
          // windows this press shows, whenever its turn comes on the command thread.
          core_.run([this, handler, hotkey, state, time = std::exchange(user_time_, 0),
                     token = std::exchange(activation_token_, {})] {
            core_.on_toolkit_thread([&] {
              user_time_ = time;
              activation_token_ = token;
            });
            handler(hotkey, state);
            core_.on_toolkit_thread([this] {
              user_time_ = 0;
              activation_token_.clear();
            });
          });
        });
  });
}

std::optional<std::string> GtkShell::bound_trigger(const std::string& text) {
  using Bound = Result<std::optional<std::string>, std::string>;
  const auto bound = call_hotkeys<Bound>([&]() -> Bound {
    if (!hotkeys_) return std::optional<std::string>();
    return hotkeys_->bound_trigger(text);
  });
  return bound.ok() ? bound.value() : std::nullopt;
}

ShellStatus GtkShell::unregister_hotkey(const std::string& text) {
  return call_hotkeys<ShellStatus>([&]() -> ShellStatus {
    if (!hotkeys_) return Failure{std::string("the application is not built")};
    return hotkeys_->unregister_hotkey(text);
  });
}

// ---------------------------------------------------------------- window services

bool GtkShell::window_exists(const std::string& label) {
  const auto exists = call_on_main<Result<bool, std::string>>(
      [&]() -> Result<bool, std::string> { return find_window(label) != nullptr; });
  return exists.ok() && exists.value();
}

Result<bool, std::string> GtkShell::is_visible(const std::string& label) {
  return call_on_main<Result<bool, std::string>>([&]() -> Result<bool, std::string> {
    Window* window = find_window(label);
    if (window == nullptr) return Failure{no_window_text(label)};
    return gtk_widget_get_visible(window->widget) == TRUE;
  });
}

ShellStatus GtkShell::act_on_window(const std::string& label,
                                    const std::function<void(Window&)>& action) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    Window* window = find_window(label);
    if (window == nullptr) return Failure{no_window_text(label)};
    action(*window);
    return Done{};
  });
}

ShellStatus GtkShell::show_window(const std::string& label) {
  return act_on_window(label, [](Window& w) { gtk_widget_show(w.widget); });
}

ShellStatus GtkShell::hide_window(const std::string& label) {
  return act_on_window(label, [](Window& w) { gtk_widget_hide(w.widget); });
}

ShellStatus GtkShell::focus_window(const std::string& label) {
  return act_on_window(label, [this](Window& w) { present(w); });
}

ShellStatus GtkShell::set_focusable(const std::string& label, bool focusable) {
  return act_on_window(label, [focusable](Window& w) {
    gtk_window_set_accept_focus(GTK_WINDOW(w.widget), focusable ? TRUE : FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(w.widget), focusable ? TRUE : FALSE);
  });
}

ShellStatus GtkShell::destroy_window(const std::string& label) {
  return act_on_window(label, [](Window& w) { gtk_widget_destroy(w.widget); });
}

ShellStatus GtkShell::emit_to_all(const std::string& event, const std::string& payload_json) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (bridge_) bridge_->emit_to_all(event, payload_json);
    return Done{};
  });
}

void GtkShell::present(Window& window) {
  gtk_widget_realize(window.widget);
  // On Wayland the token that came with the portal's Activated lets the compositor give the
  // window the focus (xdg-activation); set before the window maps, so the map uses it too.
  if (!activation_token_.empty()) {
    gtk_window_set_startup_id(GTK_WINDOW(window.widget), activation_token_.c_str());
  }
  gtk_widget_show(window.widget);
  // The hotkey's X event time lets the window manager give focus to the window although another
  // program has it; outside a hotkey the server's current time serves.
  const std::uint32_t time =
      user_time_ != 0 ? user_time_ : x11_server_time(gtk_widget_get_window(window.widget));
  gtk_window_present_with_time(GTK_WINDOW(window.widget), time);
}

}  // namespace brisko::shell::gtk

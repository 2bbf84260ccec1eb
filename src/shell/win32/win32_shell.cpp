#include "shell/win32/win32_shell.hpp"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/process_spawner.hpp"
#include "platform/windows/known_folders.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/win32/global_hotkeys.hpp"
#include "shell/win32/main_thread_queue.hpp"
#include "shell/win32/resource_ids.h"
#include "shell/win32/startup_failure_text.hpp"
#include "shell/win32/tray_icon.hpp"
#include "shell/win32/win32_page_host.hpp"
#include "shell/win32/win32_window_record.hpp"
#include "shell/win32/window_class.hpp"

namespace brisko::shell::win32 {

namespace {

using platform::ShellStatus;

constexpr const wchar_t* kShellWindowClass = L"BriskoShell";

LRESULT CALLBACK shell_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (shell != nullptr) return shell->on_shell_message(message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The hidden top-level window of the tray icon, the hotkeys and the clipboard: top-level, since
// "TaskbarCreated" is broadcast to top-level windows only.
HWND create_shell_window(Win32Shell* shell) {
  static const bool registered = register_window_class(kShellWindowClass, shell_window_proc);
  static_cast<void>(registered);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kShellWindowClass, L"Brisko", WS_POPUP, 0, 0, 0,
                                0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr)
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
  return window;
}

std::optional<std::wstring> local_app_data() {
  PWSTR path = nullptr;
  std::optional<std::wstring> out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path))) {
    out = path;
  }
  CoTaskMemFree(path);
  return out;
}

// A 32-bit icon from RGBA pixels (rows from the top), for a tray image without the resource.
HICON icon_from_pixels(const platform::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4U) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    bgra[i] = image.pixels[i + 2];
    bgra[i + 1] = image.pixels[i + 1];
    bgra[i + 2] = image.pixels[i];
    bgra[i + 3] = image.pixels[i + 3];
  }
  HBITMAP mask =
      CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(color);
  DeleteObject(mask);
  return icon;
}

}  // namespace

// ---------------------------------------------------------------- construction

Win32Shell::Win32Shell(WebViewsFactory make_web_views, StartupNotice notice)
    : core_(
          loop_, [this](std::function<void()> work) { post_to_main(std::move(work)); },
          [this](const std::string& label) {
            if (Window* window = find_window(label)) DestroyWindow(window->handle);
          }),
      make_web_views_(std::move(make_web_views)),
      notice_(std::move(notice)),
      workers_(std::max(2U, std::thread::hardware_concurrency())) {
  // WebView2 and the shell's own COM calls need a single-threaded apartment on the UI thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  com_started_ = SUCCEEDED(com);
  queue_ = std::make_unique<MainThreadQueue>();
  shell_window_ = create_shell_window(this);
  if (!notice_) {
    notice_ = [](const std::string& text) {
      const std::wstring wide = platform::windows::to_wide(text).value_or(std::wstring());
      MessageBoxW(nullptr, wide.c_str(), L"Brisko", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    };
  }
}

Win32Shell::~Win32Shell() {
  loop_.abandon();  // the command's calls to the loop fail: its thread can end
  core_.stop();
  bridge_.reset();  // replies still on their way now go nowhere
  workers_.stop();
  blocking_.stop();
  end_services();
  for (auto& [label, window] : windows_) {
    SetWindowLongPtrW(window->handle, GWLP_USERDATA, 0);
    DestroyWindow(window->handle);
  }
  windows_.clear();
  web_views_.reset();
  if (shell_window_ != nullptr) {
    SetWindowLongPtrW(shell_window_, GWLP_USERDATA, 0);
    DestroyWindow(shell_window_);
  }
  queue_.reset();
  if (owns_tray_image_ && tray_image_ != nullptr) DestroyIcon(tray_image_);
  if (com_started_) CoUninitialize();
}

ShellStatus Win32Shell::build_app(platform::AppContext context, platform::AppHooks hooks) {
  if (shell_window_ == nullptr || queue_->window() == nullptr) {
    return Failure{std::string("cannot create the shell's windows")};
  }
  if (context_) return Failure{std::string("the application is built already")};
  folders_ = platform::windows::known_folders(context.identity.identifier);
  context_ = std::move(context);
  hooks_ = std::move(hooks);
  hotkeys_ = std::make_unique<GlobalHotkeys>(shell_window_);
  web_views_ = make_web_views_(web_view_events());
  setup_page_bridge();
  core_.connect(&hooks_, bridge_.get());
  return Done{};
}

// ---------------------------------------------------------------- loop, tasks, exit

Result<int, std::string> Win32Shell::run_event_loop() {
  if (!context_) return Failure{std::string("the application is not built")};
  loop_.start();
  // The web views' environment first; the configured windows and the core's set-up once it is
  // there. Without it no page can be shown: the user is told, and the program ends.
  const auto base = local_app_data();
  if (!base) {
    startup_failure_ = "cannot find the local application-data folder";
  } else {
    const std::wstring user_data =
        *base + L"\\" +
        platform::windows::to_wide(context_->identity.identifier).value_or(std::wstring());
    post_to_main([this, user_data] {
      web_views_->create_environment(user_data, [this](HRESULT result) { start_windows(result); });
    });
  }
  MSG message{};
  while (!startup_failure_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // First the loop's end, which fails the command thread's calls to it, then that thread.
  loop_.end();
  core_.stop();
  end_services();
  if (startup_failure_) return Failure{*startup_failure_};
  return loop_.exit_code();
}

void Win32Shell::start_windows(HRESULT environment) {
  if (FAILED(environment)) {
    const std::string text = startup_failure_text(environment, context_->identity.identifier);
    notice_(text);
    startup_failure_ = text;
    PostQuitMessage(1);
    return;
  }
  for (const platform::WindowSettings& settings : context_->configured_windows) {
    if (auto built = build_window(settings); !built) {
      startup_failure_ = built.error();
      PostQuitMessage(1);
      return;
    }
  }
  // The core's set-up on the command thread, as every later call of the core.
  core_.run([this] {
    if (!hooks_.setup) return;
    if (auto done = hooks_.setup(); !done) {
      post_to_main([this, failure = done.error()] {
        startup_failure_ = failure;
        PostQuitMessage(1);
      });
    }
  });
}

void Win32Shell::end_services() {
  if (hotkeys_) hotkeys_->unregister_all();
  tray_.reset();
}

void Win32Shell::push_task(headless::ThreadPool& pool, std::function<void()> work) {
  pool.submit(loop_.counted(std::move(work)));
}

void Win32Shell::spawn(std::function<void()> task) { push_task(workers_, std::move(task)); }

void Win32Shell::spawn_blocking(std::function<void()> job) { push_task(blocking_, std::move(job)); }

void Win32Shell::post_to_main(std::function<void()> work) { queue_->post(std::move(work)); }

template <typename R>
R Win32Shell::call_on_main(std::function<R()> work) {
  return loop_.call_on_main<R>(
      [this](std::function<void()> posted) { post_to_main(std::move(posted)); }, std::move(work));
}

// The window services (win32_windows.cpp) use these.
template ShellStatus Win32Shell::call_on_main<ShellStatus>(std::function<ShellStatus()> work);
template Result<bool, std::string> Win32Shell::call_on_main<Result<bool, std::string>>(
    std::function<Result<bool, std::string>()> work);

bool Win32Shell::request_exit(int code) {
  if (!loop_.request_exit(code)) return false;
  // WM_QUIT comes out of GetMessageW only once the queue holds nothing else: the loop ends after
  // the handler that asked has returned and what it posted has run.
  post_to_main([] { PostQuitMessage(0); });
  return true;
}

void Win32Shell::exit_now(int code) {
  platform::stop_child_processes();
  if (loop_.on_main_thread()) end_services();
  std::exit(code);
}

// ---------------------------------------------------------------- tray, images, notifications

ShellStatus Win32Shell::create_tray(const std::vector<platform::TrayMenuItem>& items,
                                    const std::optional<platform::RgbaImage>& image,
                                    bool menu_on_left_click, platform::TrayMenuHandler handler) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!context_) return Failure{std::string("the application is not built")};
    if (tray_) return Failure{std::string("the tray icon exists already")};
    if (image && tray_image_ == nullptr) {
      // The program's tray icon resource holds the tray's drawing at the sizes the notification
      // area draws (16 to 64 pixels, sharp at every scale); the pixels serve without it.
      tray_image_ = static_cast<HICON>(LoadImageW(
          GetModuleHandleW(nullptr), MAKEINTRESOURCEW(BRISKO_TRAY_ICON), IMAGE_ICON,
          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
      if (tray_image_ == nullptr) {
        tray_image_ = icon_from_pixels(*image);
        owns_tray_image_ = tray_image_ != nullptr;
      }
    }
    auto tray = std::make_unique<TrayIcon>(
        shell_window_, image ? tray_image_ : nullptr, context_->identity.display_name, items,
        menu_on_left_click, [this, handler = std::move(handler)](const std::string& id) {
          core_.run([handler, id] { handler(id); });
        });
    if (!tray->created()) return Failure{std::string("cannot create the tray icon's menu")};
    // Shown when the taskbar takes it, which at login may be a while.
    tray->show();
    tray_ = std::move(tray);
    return Done{};
  });
}

Result<platform::RgbaImage, std::string> Win32Shell::decode_png(
    std::span<const std::uint8_t> /*png*/) {
  // The tray draws the program's icon resource, never the pixels of the PNG: decoding 1024 x
  // 1024 pixels at every start would be for nothing. The core then offers the default window
  // icon, which tells the tray to show its image.
  return Failure{std::string("the Windows shell decodes no PNG")};
}

std::optional<platform::RgbaImage> Win32Shell::default_window_icon() const {
  if (!context_) return std::nullopt;
  return context_->default_window_icon;
}

ShellStatus Win32Shell::notify(const std::string& title, const std::string& body) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!tray_) return Failure{std::string("there is no tray icon to notify from")};
    return tray_->show_balloon(title, body);
  });
}

// ---------------------------------------------------------------- hotkeys

ShellStatus Win32Shell::register_hotkey(const std::string& text, platform::HotkeyHandler handler) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!hotkeys_) return Failure{std::string("the application is not built")};
    return hotkeys_->register_hotkey(
        text, [this, handler = std::move(handler)](const std::string& hotkey,
                                                   platform::HotkeyEventState state) {
          core_.run([handler, hotkey, state] { handler(hotkey, state); });
        });
  });
}

ShellStatus Win32Shell::unregister_hotkey(const std::string& text) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (!hotkeys_) return Failure{std::string("the application is not built")};
    return hotkeys_->unregister_hotkey(text);
  });
}

LRESULT Win32Shell::on_shell_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_HOTKEY && hotkeys_ && hotkeys_->on_hotkey(wparam)) return 0;
  if (tray_ && tray_->on_message(message, wparam, lparam)) return 0;
  return DefWindowProcW(shell_window_, message, wparam, lparam);
}

ShellStatus Win32Shell::emit_to_all(const std::string& event, const std::string& payload_json) {
  return call_on_main<ShellStatus>([&]() -> ShellStatus {
    if (bridge_) bridge_->emit_to_all(event, payload_json);
    return Done{};
  });
}

}  // namespace brisko::shell::win32

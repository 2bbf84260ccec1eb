// Start-up in process over the headless shell: the outcomes a harness cannot reach (a tray that
// cannot be created, a context that fails) and the tray image's fallbacks.

#include "app/application/start.hpp"

#include <gtest/gtest.h>
#if __has_include(<png.h>)
#include <png.h>
// Defined only where libpng's header is found. It selects the real encoder below and lets the
// tray-image test run.
#define BRISKO_TEST_PNG 1
#endif

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "manifest/app_manifest.hpp"
#include "shell/headless/headless_shell.hpp"

namespace brisko::app {
namespace {

using shell::headless::HeadlessShell;

// Values are trimmed, Unicode spaces such as an em space included, and compared without case.
// Anything but the listed true and false words gives no value. A variable whose second member is
// false gives no value even when its text is "yes".
TEST(ReadEnvFlag, TrueFalseOrUnset) {
  struct Case {
    platform::EnvVar variable;
    std::optional<bool> expected;
  };
  const std::vector<Case> cases = {
      {{" Yes ", true}, true},
      {{"\u2003on\t", true}, true},
      {{"TRUE", true}, true},
      {{"1", true}, true},
      {{"0", true}, false},
      {{"Off", true}, false},
      {{"no", true}, false},
      {{"2", true}, std::nullopt},
      {{"y", true}, std::nullopt},
      {{"", true}, std::nullopt},
      {{"tru e", true}, std::nullopt},
      {{std::nullopt, true}, std::nullopt},
      {{"yes", false}, std::nullopt},  // set, but not valid Unicode
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_env_flag(c.variable), c.expected) << c.variable.value.value_or("(unset)");
  }
}

// A minimal context: one main window, a 32 by 32 default icon (4096 RGBA bytes of 0x7F) and the
// given bytes as the tray PNG.
platform::AppContext context_with_tray_png(std::vector<std::uint8_t>& png) {
  platform::AppContext context;
  context.identity = platform::AppIdentity{"Brisko", "0.4.1", "app.brisko.desktop"};
  context.configured_windows.push_back(manifest::main_window_settings());
  platform::RgbaImage icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0x7F)};
  context.default_window_icon = icon;
  context.tray_icon_png = png;
  return context;
}

#ifdef BRISKO_TEST_PNG
// The first write call, with no buffer, only reports the size needed. The second writes into a
// buffer of that size, and the vector is then cut to the size actually written.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0xA0);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  EXPECT_NE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr), 0);
  out.resize(size);
  return out;
}
#else
// Without libpng (the Windows build) the headless shell decodes no image: any bytes do.
std::vector<std::uint8_t> encode_png(std::uint32_t /*width*/, std::uint32_t /*height*/) {
  return std::vector<std::uint8_t>(64, 0x89);
}
#endif

// Runs start-up over `shell` and ends the loop as soon as it serves requests.
int start_and_stop(HeadlessShell& shell, const std::function<platform::AppContext()>& context) {
  // Queued before run, so it executes once the loop serves requests and makes run return 0. A
  // set-up failure returns its own code before the loop takes the request.
  shell.post_request([&shell] { shell.stop_loop(0); });
  return run(shell, context);
}

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory per process, so test binaries running at once do not share files. TearDown
    // removes it with everything start-up wrote.
    root_ = std::filesystem::temp_directory_path() / ("brisko-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Points the config, data, home and temp variables into the test root, so start-up writes
  // nowhere else. Every other variable reads as unset.
  HeadlessShell::EnvReader env() const {
    return [root = root_](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME" || name == "HOME" ||
          name == "TMPDIR") {
        return (root / name).string();
      }
      return std::nullopt;
    };
  }

  std::filesystem::path root_;
};

TEST_F(StartTest, TheTrayImageIsTheEmbeddedPngElseTheDefaultIcon) {
#ifndef BRISKO_TEST_PNG
  GTEST_SKIP() << "this build's headless shell has no PNG decoder";
#endif
  std::vector<std::uint8_t> png = encode_png(4, 2);
  {
    HeadlessShell shell(env());
    EXPECT_EQ(start_and_stop(shell, [&] { return context_with_tray_png(png); }), 0);
    const auto image = shell.tray_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 4U);
    EXPECT_EQ(image->height, 2U);
    EXPECT_EQ(image->pixels, std::vector<std::uint8_t>(4 * 2 * 4, 0xA0));
    EXPECT_TRUE(shell.tray_opens_on_left_click());
  }
  // The first 20 bytes of a valid PNG fail to decode. The tray then takes the 32 by 32 default
  // icon: 32 × 32 × 4 = 4096 bytes.
  std::vector<std::uint8_t> broken(png.begin(), png.begin() + 20);
  {
    HeadlessShell shell(env());
    EXPECT_EQ(start_and_stop(shell, [&] { return context_with_tray_png(broken); }), 0);
    const auto image = shell.tray_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 32U);
    EXPECT_EQ(image->pixels.size(), 4096U);
  }
  {
    HeadlessShell shell(env());
    EXPECT_EQ(start_and_stop(shell,
                             [&] {
                               auto context = context_with_tray_png(broken);
                               // With no default icon either, the tray is still created without an
                               // image, with its three menu items.
                               context.default_window_icon.reset();
                               return context;
                             }),
              0);
    EXPECT_FALSE(shell.tray_image().has_value());
    EXPECT_EQ(shell.tray_items().size(), 3U);  // an icon without an image, all the same
  }
}

TEST_F(StartTest, ATrayThatCannotBeCreatedEndsSetUp) {
  std::vector<std::uint8_t> png;
  HeadlessShell shell(env());
  // Tray creation fails, so run returns kStartupFailureExitCode before any hotkey is registered or
  // any event is sent.
  shell.set_tray_failure("no notification area");
  EXPECT_EQ(start_and_stop(shell, [&] { return context_with_tray_png(png); }),
            kStartupFailureExitCode);
  // The steps after the tray did not run.
  EXPECT_TRUE(shell.hotkeys().empty());
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(StartTest, AContextThatFailsEndsWith101BeforeAnyWindow) {
  HeadlessShell shell(env());
  // The context builder throws, so run returns kContextFailureExitCode and never builds a window.
  EXPECT_EQ(start_and_stop(shell, []() -> platform::AppContext { throw std::bad_alloc(); }),
            kContextFailureExitCode);
  EXPECT_TRUE(shell.windows().empty());
}

// The stack the calling thread reserved.
std::size_t current_thread_stack_bytes() {
#ifdef _WIN32
  // The span between the low and high stack limits is the stack this thread reserved.
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
#else
  std::size_t stack = 0;
  pthread_attr_t attr;
  // pthread_getattr_np is a GNU extension. It reads the attributes of the running thread, so the
  // stack size reported is the one it was created with.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  return stack;
#endif
}

TEST_F(StartTest, TheContextIsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::vector<std::uint8_t> png;
  HeadlessShell shell(env());
  std::size_t stack = 0;
  EXPECT_EQ(start_and_stop(shell,
                           [&] {
                             // Measured inside the builder, so this is the stack of the thread run
                             // builds the context on, not the test's own.
                             stack = current_thread_stack_bytes();
                             return context_with_tray_png(png);
                           }),
            0);
  EXPECT_GE(stack, kContextThreadStackBytes);
}

}  // namespace
}  // namespace brisko::app

#include "manifest/app_context.hpp"

#include <gtest/gtest.h>

namespace brisko::manifest {
namespace {

TEST(AppContext, CarriesTheIdentityAndTheOverlayWindow) {
  const AppContext c = build_app_context();
  EXPECT_EQ(c.display_name, "Brisko");
  EXPECT_EQ(c.version, (SemanticVersion{0, 4, 1, "", ""}));
  EXPECT_EQ(c.version.text(), "0.4.1");
  EXPECT_EQ(c.version.text(), kVersionText);
  EXPECT_EQ(c.identifier.size(), 18U);
  EXPECT_EQ(c.description, "Lightening fast tray / search app for password managers.");
  EXPECT_EQ(c.package_name, "brisko");
  EXPECT_FALSE(c.content_security_policy.has_value());
  EXPECT_EQ(c.icon_files.size(), 7U);

  ASSERT_EQ(c.windows.size(), 1U);
  const platform::WindowSettings& w = c.windows[0].settings;
  EXPECT_TRUE(c.windows[0].create_when_ready);
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Brisko");
  EXPECT_EQ(w.inner_width, 624);
  EXPECT_EQ(w.inner_height, 277);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_FALSE(w.shadow);
  EXPECT_TRUE(w.centered);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focusable);
}

TEST(AppContext, CarriesTheImages) {
  const AppContext c = build_app_context();
  EXPECT_EQ(c.default_window_icon.width, 32U);
  EXPECT_EQ(c.default_window_icon.height, 32U);
  EXPECT_EQ(c.default_window_icon.pixels.size(), 4096U);
  // A PNG signature and a 1024 x 1024 RGBA header.
  ASSERT_GT(c.tray_icon_png.size(), 33U);
  EXPECT_EQ(c.tray_icon_png[0], 0x89);
  EXPECT_EQ(c.tray_icon_png[1], 'P');
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{c.tray_icon_png[at]} << 24U) |
           (std::uint32_t{c.tray_icon_png[at + 1]} << 16U) |
           (std::uint32_t{c.tray_icon_png[at + 2]} << 8U) | std::uint32_t{c.tray_icon_png[at + 3]};
  };
  EXPECT_EQ(be32(16), 1024U);
  EXPECT_EQ(be32(20), 1024U);
  EXPECT_EQ(c.tray_icon_png[24], 8);  // bit depth
  EXPECT_EQ(c.tray_icon_png[25], 6);  // colour type RGBA
}

}  // namespace
}  // namespace brisko::manifest

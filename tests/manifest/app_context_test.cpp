/*
 * Checks that build_app_context and the manifest constants carry the app's fixed identity, one
 * overlay window with its settings, and its two images. Both tests build a fresh context each and
 * share no state.
 */
#include "manifest/app_context.hpp"

#include <gtest/gtest.h>

#include "manifest/app_manifest.hpp"

namespace brisko::manifest {
namespace {

TEST(AppContext, CarriesTheIdentityAndTheOverlayWindow) {
  const platform::AppContext c = build_app_context();
  EXPECT_EQ(c.identity.display_name, "Brisko");
  EXPECT_EQ(c.identity.version, "0.4.1");
  EXPECT_EQ(version(), (SemanticVersion{0, 4, 1, "", ""}));
  EXPECT_EQ(c.identity.identifier, "app.brisko.desktop");
  // The identifier is compared both by value and by byte count, so a change to either one fails
  // here.
  EXPECT_EQ(c.identity.identifier.size(), 18U);
  EXPECT_EQ(kDescription, "Lightening fast tray / search app for password managers.");
  EXPECT_EQ(kPackageName, "brisko");
  EXPECT_FALSE(kContentSecurityPolicy);
  EXPECT_EQ(std::size(kIconFiles), 7U);

  // ASSERT rather than EXPECT, because the checks below index the first window and would read past
  // the end of an empty list.
  ASSERT_EQ(c.configured_windows.size(), 1U);
  const platform::WindowSettings& w = c.configured_windows[0];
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
  const platform::AppContext c = build_app_context();
  ASSERT_TRUE(c.default_window_icon.has_value());
  EXPECT_EQ(c.default_window_icon->width, 32U);
  EXPECT_EQ(c.default_window_icon->height, 32U);
  // 32 × 32 pixels at four bytes each is 4096, so the pixels are held as four bytes per pixel.
  EXPECT_EQ(c.default_window_icon->pixels.size(), 4096U);
  // A PNG signature and a 1024 x 1024 8-bit RGBA header.
  const auto png = c.tray_icon_png;
  // The header checks read up to byte 25, so the image must be longer than that before any byte is
  // indexed.
  ASSERT_GT(png.size(), 33U);
  EXPECT_EQ(png[0], 0x89);
  EXPECT_EQ(png[1], 'P');
  // PNG stores its header integers big-endian, so the four bytes are joined with the first byte as
  // the most significant one.
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24U) | (std::uint32_t{png[at + 1]} << 16U) |
           (std::uint32_t{png[at + 2]} << 8U) | std::uint32_t{png[at + 3]};
  };
  // Width sits at byte 16 and height at byte 20: after the 8-byte signature come the 4-byte chunk
  // length and the 4-byte chunk type.
  EXPECT_EQ(be32(16), 1024U);
  EXPECT_EQ(be32(20), 1024U);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type RGBA
}

}  // namespace
}  // namespace brisko::manifest

// The shell's PNG decoding: every PNG comes out as tightly packed 8-bit RGBA rows, whatever
// channels and row padding the decoder held it in.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "manifest/app_context.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace brisko::shell::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The PNG of an image given as rows of `channels` bytes a pixel (3: RGB, 4: RGBA).
Bytes png_of(int width, int height, int channels, const Bytes& pixels) {
  // The pixbuf gets an alpha channel only when channels is 4, with 8 bits a sample, so a 3-channel
  // case is held as plain RGB.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, channels == 4 ? TRUE : FALSE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guint8* rows = gdk_pixbuf_get_pixels(pixbuf);
  // Copies row by row because the pixbuf's stride can exceed width * channels. For width 3 with 3
  // channels, row 1 starts at pixels[9] and lands at rows[stride], after the row's padding bytes,
  // which stay untouched.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * channels; ++x) {
      rows[y * stride + x] = pixels[static_cast<std::size_t>(y * width * channels + x)];
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
  // returning void.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  // The saved bytes are copied out before g_free releases the buffer.
  Bytes png(buffer, buffer + size);
  g_free(buffer);
  return png;
}

TEST(PngDecode, GivesPackedRgbaRowsForEveryChannelLayout) {
  GtkShell shell;
  const struct {
    const char* name;
    int width, height, channels;
    Bytes pixels;
    Bytes rgba;
  } cases[] = {
      {"RGBA, alpha kept",
       2,
       2,
       4,
       {255, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255, 255, 9, 8, 7, 6},
       {255, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255, 255, 9, 8, 7, 6}},
      // Three RGB pixels a row are 9 bytes, held in rows padded to 12.
      {"RGB with padded rows, opaque",
       3,
       2,
       3,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
       {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
        10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
  };
  for (const auto& c : cases) {
    // Each case is encoded and then decoded, with its name added to any failure so the failing
    // layout shows.
    const auto decoded = shell.decode_png(png_of(c.width, c.height, c.channels, c.pixels));
    ASSERT_TRUE(decoded.ok()) << c.name;
    EXPECT_EQ(decoded.value().width, static_cast<std::uint32_t>(c.width)) << c.name;
    EXPECT_EQ(decoded.value().height, static_cast<std::uint32_t>(c.height)) << c.name;
    EXPECT_EQ(decoded.value().pixels, c.rgba) << c.name;
  }
}

TEST(PngDecode, TheTrayIconIsAWhiteSilhouetteOnTransparency) {
  GtkShell shell;
  const auto decoded = shell.decode_png(manifest::tray_icon_png());
  ASSERT_TRUE(decoded.ok());
  const platform::RgbaImage& image = decoded.value();
  ASSERT_EQ(image.width, 1024U);
  ASSERT_EQ(image.height, 1024U);
  // Packed RGBA: 1024 * 1024 pixels of 4 bytes each is 4194304 bytes, with no row padding.
  ASSERT_EQ(image.pixels.size(), 1024U * 1024U * 4U);
  EXPECT_EQ(image.pixels[3], 0) << "the top left corner is transparent";
  std::size_t white = 0;
  // Steps one 4-byte pixel at a time. A pixel counts only when its alpha at offset 3 and all three
  // colour bytes are 255.
  for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
    if (image.pixels[at + 3] == 255 && image.pixels[at] == 255 && image.pixels[at + 1] == 255 &&
        image.pixels[at + 2] == 255) {
      ++white;
    }
  }
  // Needs more than 1048576 / 20 = 52428 white pixels, so a blank icon fails.
  EXPECT_GT(white, 1024U * 1024U / 20) << "opaque white pixels";
}

TEST(PngDecode, BytesThatAreNoPngFail) {
  GtkShell shell;
  // An empty input, the PNG signature's first four bytes alone, and 64 bytes that are no PNG must
  // each fail.
  for (const Bytes& bytes : {Bytes{}, Bytes{0x89, 'P', 'N', 'G'}, Bytes(64, 0x42)}) {
    EXPECT_FALSE(shell.decode_png(bytes).ok()) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace brisko::shell::gtk

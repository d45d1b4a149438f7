/*
 * Checks PNG encoding against both decoders and the header reader, using generated pictures, and
 * then the inputs that must be refused. No image files are needed.
 */
#include "imaging/png.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/image_header.h"

namespace pomex::imaging {
namespace {

// The channels follow different formulas and alpha varies as well, so swapped channels, shifted
// rows or premultiplied colours would show up in a comparison.
RGBAImage gradient(int64_t w, int64_t h) {
  RGBAImage img{w, h, std::vector<uint8_t>(size_t(w * h * 4))};
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* p = &img.RGBA[size_t((y * w + x) * 4)];
      p[0] = uint8_t(x * 7);
      p[1] = uint8_t(y * 13);
      p[2] = uint8_t(x ^ y);
      p[3] = uint8_t(255 - x);
    }
  }
  return img;
}

TEST(PNGTest, EncodeDecodeRoundTripKeepsEveryPixel) {
  const RGBAImage in = gradient(37, 21);
  Result<std::string> png = EncodePNG(in);
  ASSERT_TRUE(png) << png.error().Message();
  std::optional<ImageSize> size = ImageConfig(*png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->Width, 37);
  EXPECT_EQ(size->Height, 21);
  Result<RGBAImage> out = DecodePNG(*png);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Width, 37);
  EXPECT_EQ(out->Height, 21);
  EXPECT_EQ(out->RGBA, in.RGBA);

  int64_t rows = 0;
  Result<bool> stopped = ScanPNGRows(*png, [&](const uint8_t* row, int64_t width) {
    EXPECT_EQ(width, 37);
    EXPECT_EQ(0, std::memcmp(row, &in.RGBA[size_t(rows * 37 * 4)], 37 * 4));
    // Stops at the fifth of 21 rows, so the true result and the count together prove that the scan
    // ended early.
    return ++rows == 5;
  });
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(*stopped);
  EXPECT_EQ(rows, 5);
}

TEST(PNGTest, EncodeRefusesWrongShapes) {
  struct Case {
    const char* name;
    int64_t w, h;
    size_t bytes;
  };
  // A 4×4 picture needs 64 bytes, so 63 and 65 miss by one each way. The zero-width case has a
  // matching byte count of 0, leaving only the dimension check to refuse it.
  for (const Case& c : {Case{"zero width", 0, 4, 0}, Case{"too tall", 1, kMaxEncodeDimension + 1, 4},
                        Case{"short buffer", 4, 4, 63}, Case{"long buffer", 4, 4, 65}}) {
    std::vector<uint8_t> px(c.bytes);
    EXPECT_FALSE(EncodePNG(c.w, c.h, px)) << c.name;
  }
}

TEST(PNGTest, DecodeRefusesOtherAndDamagedData) {
  EXPECT_EQ(DecodePNG("GIF89a....").error().Message(), "image: unknown format");
  Result<std::string> png = EncodePNG(gradient(8, 8));
  ASSERT_TRUE(png);
  // Half the file still has its signature, so libpng has to report the damage, not the format
  // check.
  std::string cut = png->substr(0, png->size() / 2);
  EXPECT_FALSE(DecodePNG(cut));
  // Tests the Result itself: a scan that completed with the value false would fail here.
  EXPECT_FALSE(ScanPNGRows(cut, [](const uint8_t*, int64_t) { return false; }));
}

}  // namespace
}  // namespace pomex::imaging

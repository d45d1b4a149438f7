// FFmpeg's own sub-picture decoder reads the same units: the bitmap it draws must be ours.
#include <gtest/gtest.h>

#include "dvdvideo/spu/spu.h"
#include "imaging/png.h"
#include "testing/dvd_subpicture_writer.h"
#include "testing/ps_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::dvdvideo::spu {
namespace {

namespace tk = pomex::testing;

TEST(SPUFFmpegTest, DecoderAgreesWithFFmpegDvdSubtitle) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  tk::SubpictureSpec s;
  s.X = 100;
  s.Y = 40;
  s.Width = 60;
  s.Height = 30;
  for (int y = 0; y < s.Height; ++y) {
    for (int x = 0; x < s.Width; ++x) s.Pixels.push_back(uint8_t(((x / 7) + (y / 5)) % 4));
  }
  s.Contrasts = {0, 15, 15, 15};
  tk::Bytes unit = tk::BuildSubpicture(s);
  tk::Bytes ps =
      tk::PsWriter().Stream(tk::kPsPrivateStream1, unit, 90000, tk::DvdSubpicturePrivateHeader(0x20)).End().bytes();
  tk::TempDir dir;
  auto in = dir.WriteFile("spu.mpg", std::string(ps.begin(), ps.end()));
  auto out = dir.Join("out.png");
  // Palette entries 1..3 as pure white, red and blue; FFmpeg takes RGB, we take YCbCr.
  // Sub-picture to video: the first frame is the empty canvas, the second shows the unit.
  tk::RunToolOk({ffmpeg, "-v", "error", "-canvas_size", "320x120", "-palette",
                 "000000,ffffff,ff0000,0000ff,000000,000000,000000,000000,000000,000000,000000,000000,000000,"
                 "000000,000000,000000",
                 "-i", in.string(), "-filter_complex", "[0:s]format=rgba", "-frames:v", "2", "-update", "1", "-y",
                 out.string()});
  Result<imaging::RGBAImage> img = imaging::DecodePNG(dir.ReadFile("out.png"));
  ASSERT_TRUE(img) << img.error().Message();
  std::array<uint32_t, 16> pal{};
  pal[1] = 0xFF8080;
  pal[2] = 0x4CFF55;  // red in full-range YCrCb
  pal[3] = 0x1D6BFF;  // blue
  Result<Overlay> o = Decode(std::string(unit.begin(), unit.end()), 0xFFFF, pal);
  ASSERT_TRUE(o) << o.error().Message();
  int mismatches = 0;
  for (int y = 0; y < s.Height; ++y) {
    for (int x = 0; x < s.Width; ++x) {
      uint8_t v = o->Pixels[size_t(y * s.Width + x)];
      const uint8_t* p = img->RGBA.data() + ((y + s.Y) * img->Width + (x + s.X)) * 4;
      // Which of black, white, red and blue FFmpeg drew there.
      int drawn = p[3] < 128 ? 0 : p[0] > 128 && p[1] > 128 ? 1 : p[0] > 128 ? 2 : p[2] > 128 ? 3 : -1;
      if (drawn != v) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace pomex::dvdvideo::spu

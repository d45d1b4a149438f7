/*
 * Tests the sub-picture code from fragments to blended pixels, without any outside program. Most
 * units come from the test kit's writer, so encoder and decoder check each other; handUnit writes
 * the bytes directly where a certain run code is wanted. Damage is made by editing a good unit,
 * and the full error message shows which check caught it. Colour conversion and blending are
 * tested on small values that can be worked out by hand.
 */
#include "dvdvideo/spu/spu.h"

#include <gtest/gtest.h>

#include "testing/dvd_subpicture_writer.h"

namespace pomex::dvdvideo::spu {
namespace {

namespace tk = pomex::testing;

std::string str(const tk::Bytes& b) { return std::string(b.begin(), b.end()); }

// Entries are Y, Cr, Cb from the high byte down. A chroma byte of 0x80 is neutral, so entries 0
// and 1 have no tint.
std::array<uint32_t, 16> greyPalette() {
  std::array<uint32_t, 16> p{};
  p[0] = 0x008080;  // black
  p[1] = 0xFF8080;  // white
  p[2] = 0x0080FF;  // Cb high: blue-ish
  p[3] = 0x00FF80;  // Cr high: red
  return p;
}

// Uses all four pixel values in short runs and shifts them by one step per line, so swapped fields
// or a lost line alignment would change the picture. The start date of 2 leaves room for a decode
// before it.
tk::SubpictureSpec pattern(int w, int h) {
  tk::SubpictureSpec s;
  s.X = 10;
  s.Y = 20;
  s.Width = w;
  s.Height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s.Pixels.push_back(uint8_t((x / 3 + y) % 4));
  }
  s.Forced = true;
  s.StartDate = 2;
  return s;
}

TEST(SPUTest, DecodesWhatTheKitEncodes) {
  tk::SubpictureSpec s = pattern(37, 9);
  s.StopDate = 40;
  // 0xFFFF is the latest possible date, so every control sequence in the unit takes effect.
  Result<Overlay> o = Decode(str(tk::BuildSubpicture(s)), 0xFFFF, greyPalette());
  ASSERT_TRUE(o) << o.error().Message();
  // The maximum is exclusive: 10 + 37 = 47 and 20 + 9 = 29. With nine lines, the top field has
  // five and the bottom field four.
  EXPECT_EQ(o->Bounds, (Rect{10, 20, 47, 29}));
  EXPECT_EQ(o->Stride, 37);
  EXPECT_EQ(o->Pixels, s.Pixels);
  EXPECT_TRUE(o->Menu);
  EXPECT_EQ(o->StartDate, 2);
  EXPECT_EQ(o->EndDate, 40);
  EXPECT_EQ(o->ColorMap, (std::array<uint8_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(o->Palette[1], (NRGBA{255, 255, 255, 255}));
  EXPECT_EQ(o->Palette[0].A, 0);
  // Before its first sequence nothing applies.
  Result<Overlay> early = Decode(str(tk::BuildSubpicture(s)), 1, greyPalette());
  // At date 1 the first sequence, dated 2, has not run, so neither an area nor field offsets are
  // known.
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Message(), "invalid DVD subpicture: incomplete display state");
  // Between start and stop only the first sequence ran.
  Result<Overlay> mid = Decode(str(tk::BuildSubpicture(s)), 10, greyPalette());
  ASSERT_TRUE(mid);
  // Date 10 lies before the stop at 40, so the end date keeps its default of 0.
  EXPECT_EQ(mid->EndDate, 0);
}

// With a height of 1 Decode must not read a bottom field.
TEST(SPUTest, OnePixelSkipsTheBottomField) {
  tk::SubpictureSpec s = pattern(1, 1);
  tk::Bytes unit = tk::BuildSubpicture(s);
  Result<Overlay> o = Decode(str(unit), 0xFFFF, greyPalette());
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->Bounds, (Rect{10, 20, 11, 21}));
}

// Each edit breaks one thing in a fresh copy of a good unit, so the expected message belongs to
// that check alone.
TEST(SPUTest, DamagedUnits) {
  tk::Bytes good = tk::BuildSubpicture(pattern(8, 4));
  struct Case {
    const char* name;
    std::function<void(tk::Bytes&)> edit;
    std::string want;
  };
  const std::string w = "invalid DVD subpicture: ";
  std::vector<Case> cases = {
      {"short", [](tk::Bytes& b) { b.resize(9); }, w + "packet length 9"},
      {"declared size", [](tk::Bytes& b) { tk::PutUint(b, 0, 2, b.size() + 1); }, ""},
      {"command offset", [](tk::Bytes& b) { tk::PutUint(b, 2, 2, 2); }, w + "command offset 2"},
      {"unknown command",
       [](tk::Bytes& b) {
         // Bytes 2 and 3 give the command offset. Four bytes of date and next offset follow there,
         // so first + 4 is the first command code.
         size_t first = (b[2] << 8) | b[3];
         b[first + 4] = 0x09;
       },
       w + "command 0x09"},
  };
  // Filled in afterwards because the message contains the size of the built unit.
  cases[1].want = w + "declared size " + std::to_string(good.size() + 1);
  for (const Case& c : cases) {
    tk::Bytes b = good;
    c.edit(b);
    Result<Overlay> o = Decode(str(b), 0xFFFF, greyPalette());
    ASSERT_FALSE(o) << c.name;
    EXPECT_TRUE(errors::Is(o.error(), ErrInvalidSubpicture));
    EXPECT_EQ(o.error().Message(), c.want) << c.name;
  }
  // One pixel over kMaxDimension.
  tk::SubpictureSpec wide = pattern(1025, 1);
  EXPECT_EQ(Decode(str(tk::BuildSubpicture(wide)), 0xFFFF, greyPalette()).error().Message(),
            w + "overlay dimensions 1025x1");
}

// A unit with a hand-written field, to check run codes the kit does not write.
std::string handUnit(std::vector<uint8_t> field, int width) {
  // The size and command offset stay zero until the field and the control block have been added
  // and both values are known.
  tk::Bytes b = {0, 0, 0, 0};
  b.insert(b.end(), field.begin(), field.end());
  size_t ctl = b.size();
  int x2 = width - 1;
  // One sequence at date 0 whose next offset is its own position, which marks it as the last. It
  // sets the start date, an area of one line from x 0 to x2, and both field offsets to 4, right
  // behind the header.
  std::vector<uint8_t> seq = {0,
                              0,
                              uint8_t(ctl >> 8),
                              uint8_t(ctl),
                              0x01,
                              0x05,
                              0,
                              uint8_t(x2 >> 8),
                              uint8_t(x2),
                              0,
                              0x00,
                              0x00,
                              0x06,
                              0x00,
                              0x04,
                              0x00,
                              0x04,
                              0xFF};
  b.insert(b.end(), seq.begin(), seq.end());
  tk::PutUint(b, 0, 2, b.size());
  tk::PutUint(b, 2, 2, ctl);
  return str(b);
}

// Decoding at date 0 works because the sequence in handUnit is dated 0.
TEST(SPUTest, RunCodes) {
  // 0x0003: three zero nibbles then colour 3: fills the line.
  Result<Overlay> o = Decode(handUnit({0x00, 0x03}, 20), 0, greyPalette());
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->Pixels, std::vector<uint8_t>(20, 3));
  // A run of 5 (0x15 as two nibbles: 0001 0101) on a line of 3.
  o = Decode(handUnit({0x15}, 3), 0, greyPalette());
  // The count of 5 exceeds the 3 pixels left and must be an error, not a shortened run.
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Message(), "invalid DVD subpicture: RLE crosses scanline");
}

// The first push holds 2000 of 3000 bytes and returns nothing. The second completes that unit and
// leaves four bytes of the next one pending, which the third push finishes.
TEST(SPUTest, ReassemblesAcrossFragments) {
  Reassembler r;
  std::string unit(3000, '\x11');
  // The size goes in high byte first: 3000 is 0x0B 0xB8.
  unit[0] = char(3000 >> 8);
  unit[1] = char(3000 & 0xFF);
  // The explicit length is needed, as the leading zero byte would otherwise end the string. The
  // unit declares 8 bytes but brings 4.
  std::string next("\x00\x08\x01\x02", 4);
  Result<std::vector<Packet>> a = r.Push(0x20, std::string_view(unit).substr(0, 2000));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->empty());
  Result<std::vector<Packet>> b = r.Push(0x20, std::string(unit.substr(2000)) + next);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 1u);
  EXPECT_EQ((*b)[0].Data.size(), 3000u);
  Result<std::vector<Packet>> c = r.Push(0x20, std::string("\x03\x04\x05\x06", 4));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 1u);
  EXPECT_EQ((*c)[0].Data.size(), 8u);
  EXPECT_EQ(r.Push(0x40, "x").error().Message(), "invalid DVD subpicture: stream id 0x40");
  // The error cases use other stream ids, so bytes left from the earlier pushes cannot affect
  // them.
  EXPECT_EQ(r.Push(0x21, std::string(kMaxPending + 1, 'a')).error().Message(),
            "invalid DVD subpicture: reassembly limit");
  EXPECT_EQ(r.Push(0x22, std::string("\x00\x02", 2)).error().Message(), "invalid DVD subpicture: packet size 2");
}

TEST(SPUTest, ClutColor) {
  EXPECT_EQ(clutColor(0x808080, 255), (NRGBA{128, 128, 128, 255}));
  EXPECT_EQ(clutColor(0xFF8080, 255), (NRGBA{255, 255, 255, 255}));
  // Cr is 127 above neutral: 91881 * 127 >> 16 = 178 for red, while green falls below zero and is
  // clamped to 0. Alpha passes through unchanged.
  EXPECT_EQ(clutColor(0x00FF80, 7), (NRGBA{178, 0, 0, 7}));
  // Full luma plus high Cb overshoots 255 and must be clamped, not wrap round.
  EXPECT_EQ(clutColor(0xFF80FF, 255).B, 255);
}

TEST(SPUTest, CompositeBlendsAndHighlights) {
  imaging::RGBAImage frame{4, 3, std::vector<uint8_t>(4 * 3 * 4, 0)};
  // Makes the black frame opaque by setting each alpha byte.
  for (size_t i = 3; i < frame.RGBA.size(); i += 4) frame.RGBA[i] = 255;
  Overlay o;
  o.Bounds = {2, 1, 6, 3};  // partly outside the frame
  o.Stride = 4;
  // Two rows of four values. Columns 4 and 5 lie outside the four-pixel frame, so the last two
  // values of each row are clipped.
  o.Pixels = {1, 1, 1, 1, 0, 1, 2, 2};
  o.Palette = {NRGBA{9, 9, 9, 0}, NRGBA{255, 255, 255, 255}, NRGBA{200, 0, 0, 255}, NRGBA{0, 0, 200, 255}};
  std::array<uint32_t, 16> pal = greyPalette();
  imaging::RGBAImage out = Composite(frame, o, std::nullopt, pal);
  auto px = [&](const imaging::RGBAImage& img, int x, int y) {
    const uint8_t* p = img.RGBA.data() + (y * img.Width + x) * 4;
    return NRGBA{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(out, 2, 1), (NRGBA{255, 255, 255, 255}));
  EXPECT_EQ(px(out, 2, 2), (NRGBA{0, 0, 0, 255}));  // contrast 0 leaves the frame
  EXPECT_EQ(px(out, 1, 1), (NRGBA{0, 0, 0, 255}));
  EXPECT_EQ(px(frame, 2, 1), (NRGBA{0, 0, 0, 255}));  // the frame itself is untouched
  // A highlight word: pixel value 1 takes palette entry 3 (red) at contrast 15.
  Highlight h{{3, 1, 4, 2}, 0x003000F0};
  out = Composite(frame, o, h, pal);
  EXPECT_EQ(px(out, 3, 1), (NRGBA{178, 0, 0, 255}));
  // The highlight covers pixel (3, 1) alone, so its neighbour keeps the overlay's own white.
  EXPECT_EQ(px(out, 2, 1), (NRGBA{255, 255, 255, 255}));
  // Half alpha over opaque black.
  imaging::RGBAImage one{1, 1, {0, 0, 0, 255}};
  blendNRGBA(one, 0, 0, NRGBA{255, 255, 255, 136});
  // 255 * 136 / 255 = 136 per colour, and the alpha stays at 136 + 119 = 255.
  EXPECT_EQ(one.RGBA, (std::vector<uint8_t>{136, 136, 136, 255}));
}

}  // namespace
}  // namespace pomex::dvdvideo::spu

#include "darodirar/analyser/codec/h264_gop.h"

#include <gtest/gtest.h>

#include "testing/h264_builders.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// One slice NAL per letter, framed as Annex B, with a closing unit so the last is examined.
Bytes gopSliceStream(std::string_view letters) {
  Bytes out;
  for (char c : letters) {
    const uint8_t type = c == 'K' ? 5 : 1;
    const uint64_t slice_type = c == 'B' ? 1 : (c == 'I' || c == 'K' ? 7 : 5);
    out = Concat({out, AnnexB({SliceNAL(type, 0, slice_type)})});
  }
  return Concat({out, AnnexB({Bytes{0x0B}})});
}

TEST(H264GOP, InferenceFromPictureTypes) {
  struct Case {
    const char* name;
    std::string pics;
    h264GOP want;
  };
  std::string long_gop = "K";
  for (int i = 0; i < 5; ++i) long_gop += "BBPBBPBBPBBI";
  const Case cases[] = {
      {"15 pictures", "KBBPBBPBBPBBPBB", {}},
      {"one K distance", "KBBPBBPBBPBBPBBK", {}},
      {"N from I pictures", long_gop, {3, 12, true}},
      {"intra only", std::string(16, 'K'), {1, 1, true}},
      // Anchor distances 2 and 3 equally often: the smaller M.
      {"M tie", "KBPBBPBPBB" "KBPBBPBPBB" "KBPBBPBPBB" "KBPBBPBPBB" "K", {2, 10, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const h264GOP g = inferH264GOPFromPics(c.pics);
    EXPECT_EQ(g.ok, c.want.ok);
    if (c.want.ok) {
      EXPECT_EQ(g.M, c.want.M);
      EXPECT_EQ(g.N, c.want.N);
    }
  }
  // The same pictures as a stream give the same answer.
  const h264GOP s = inferH264GOP(gopSliceStream(long_gop));
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.M, 3);
  EXPECT_EQ(s.N, 12);
  // The report's value of a structure; none without one.
  EXPECT_EQ(formatH264GOPSetting(s), "M=3, N=12");
  EXPECT_EQ(formatH264GOPSetting({1, 1, true}), "M=1, N=1");
  EXPECT_EQ(formatH264GOPSetting({3, 12, false}), "");
}

TEST(H264GOP, ConfidentModeOfN) {
  // Distances 12 and 24, three times each: the larger wins the tie.
  std::string pics;
  for (int i = 0; i < 3; ++i) pics += "K" + std::string(11, 'P');
  for (int i = 0; i < 3; ++i) pics += "K" + std::string(23, 'P');
  pics += "K";
  const h264GOPMode m = inferH264GOPNModeWithSupport(pics, 'K', 64);
  EXPECT_EQ(m.mode, 24);
  EXPECT_EQ(m.support, 3);
  EXPECT_EQ(m.total, 6);
  EXPECT_EQ(inferH264GOPNModeConfident(pics, 'K', 64), 24);
  // Support under half of all distances is not accepted.
  EXPECT_EQ(inferH264GOPNModeConfident("KPPKPPKPPKPKPPPKPPPPKPPPPPK", 'K', 64), 0);
  EXPECT_EQ(inferH264GOPNModeConfident(pics, 'K', 20), 12);
}

TEST(H264GOP, FieldPairsCountOnceWithTheirSPS) {
  SPSParams p;
  p.frame_mbs_only = false;
  const h264SPSInfo sps = parseH264SPS(SPSNAL(p));
  Bytes data;
  for (int i = 0; i < 4; ++i) {
    data = Concat({data, AnnexB({SliceNAL(1, 0, 5, true, false, false), SliceNAL(1, 0, 5, true, true, false)})});
  }
  data = Concat({data, AnnexB({Bytes{0x0B}})});
  std::string pics;
  std::vector<uint8_t> carry;
  appendH264PictureTypes(pics, carry, data, 512, &sps, nullptr, nullptr);
  EXPECT_EQ(pics, "PPPP");
  std::string no_sps;
  carry.clear();
  appendH264PictureTypes(no_sps, carry, data, 512, nullptr, nullptr, nullptr);
  EXPECT_EQ(no_sps, "PPPPPPPP");
}

TEST(H264GOP, StreamingCarryAndDelimiters) {
  // Four-slice pictures behind delimiters add one letter each, also without the delimiters.
  Bytes with_aud;
  Bytes without_aud;
  for (int i = 0; i < 3; ++i) {
    const Bytes slices = AnnexB({SliceNAL(i == 0 ? 5 : 1, 0, i == 0 ? 7 : 6), SliceNAL(1, 120, 6), SliceNAL(1, 240, 6),
                                 SliceNAL(1, 360, 6)});
    with_aud = Concat({with_aud, AnnexB({Bytes{0x09, 0xF0}}), slices});
    without_aud = Concat({without_aud, slices});
  }
  with_aud = Concat({with_aud, AnnexB({Bytes{0x09, 0xF0}})});
  without_aud = Concat({without_aud, AnnexB({Bytes{0x0B}})});
  std::string pics;
  std::vector<uint8_t> carry;
  bool seen = false, need = false;
  appendH264PictureTypes(pics, carry, with_aud, 512, nullptr, &seen, &need);
  EXPECT_EQ(pics, "KBB");
  pics.clear();
  carry.clear();
  appendH264PictureTypes(pics, carry, without_aud, 512, nullptr, nullptr, nullptr);
  EXPECT_EQ(pics, "KBB");

  // A chunk that ends inside a unit keeps it in the carry until the next start code arrives.
  const Bytes stream = gopSliceStream("KPBI");
  pics.clear();
  carry.clear();
  const size_t cut = 13;
  appendH264PictureTypes(pics, carry, std::span<const uint8_t>(stream).first(cut), 512, nullptr, nullptr, nullptr);
  const std::string first = pics;
  appendH264PictureTypes(pics, carry, std::span<const uint8_t>(stream).subspan(cut), 512, nullptr, nullptr, nullptr);
  EXPECT_EQ(pics, "KPBI");
  EXPECT_LT(first.size(), 4u);
  // Without any start code, the last three bytes are carried.
  pics.clear();
  carry.clear();
  appendH264PictureTypes(pics, carry, Bytes{1, 2, 3, 4, 5}, 512, nullptr, nullptr, nullptr);
  EXPECT_EQ(carry, (Bytes{3, 4, 5}));
  // The limit holds.
  pics.clear();
  carry.clear();
  appendH264PictureTypes(pics, carry, gopSliceStream("KPPPPP"), 3, nullptr, nullptr, nullptr);
  EXPECT_EQ(pics, "KPP");
}

TEST(H264GOP, EncoderSniffing) {
  auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  using namespace std::string_view_literals;
  EXPECT_EQ(findH264WritingLibrary(bytes("..BiliBili H264 Encoder v1.2\0tail"sv)), "BiliBili H264 Encoder v1.2");
  EXPECT_EQ(findH264WritingLibrary(bytes("..BiliBili H264 Encoder\0tail"sv)), "");
  EXPECT_EQ(findH264WritingLibrary(bytes("BiliBili H264 Encoder 2 Zencoder Video Encoding System"sv)),
            "Zencoder Video Encoding System");
  EXPECT_EQ(findH264WritingLibrary(bytes("nothing here")), "");
  const std::string long_text = "BiliBili H264 Encoder " + std::string(200, 'v');
  EXPECT_EQ(findBiliBiliH264Encoder(bytes(long_text)).size(), 128u);
}

}  // namespace
}  // namespace pomex::darodirar::analyser

/*
 * Checks the x264 readers on hand-built bytes: the info text alone, the text wrapped in SEI units
 * for both stream layouts, and single options. x264UserDataSEI builds the units, so the finder
 * tests go through unit splitting, unescaping and the SEI walk before any text is read.
 */
#include "darodirar/analyser/codec/x264_settings.h"

#include <gtest/gtest.h>

#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;
using namespace std::string_view_literals;

Bytes x264TextBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

constexpr std::string_view kX264InfoText =
    "x264 - core 164 r3095 baee400 - H.264/MPEG-4 AVC codec - Copyleft 2003-2022 - http://www.videolan.org/x264.html "
    "- options: cabac=1 ref=3 deblock=1:0:0 min_keyint=25 keyint=250 bitrate=2500.5 vbv_maxrate=4000 vbv_bufsize=8000";

// One SEI unit holding a type-5 message: 16 filler bytes in place of the UUID, the text, and a
// closing zero byte. The finders do not compare the UUID, so its value is free.
Bytes x264UserDataSEI(std::string_view text) {
  Bytes payload(16, 0xDC);
  payload.insert(payload.end(), text.begin(), text.end());
  payload.push_back(0);
  // 0x06 is the header of an SEI unit; 0x80 holds the stop bit that ends the unit's data.
  return NAL({0x06}, Concat({SEIMessage(5, payload), {0x80}}));
}

TEST(X264Settings, InfoText) {
  // Found in any bytes, such as a container's metadata.
  const x264Info info = findX264Info(x264TextBytes(std::string("junk ") + std::string(kX264InfoText)));
  EXPECT_EQ(info.library, "x264 core 164 r3095 baee400");
  EXPECT_EQ(info.settings,
            "cabac=1 / ref=3 / deblock=1:0:0 / min_keyint=25 / keyint=250 / bitrate=2500.5 / vbv_maxrate=4000 / "
            "vbv_bufsize=8000");
  const x264Info bare = findX264Info(x264TextBytes("x264 - core 155 r2917 - H.264/MPEG-4 AVC codec"));
  EXPECT_EQ(bare.library, "x264 core 155 r2917");
  EXPECT_EQ(bare.settings, "");
  // The sv suffix keeps the text's full length. A plain literal would end at the embedded zero
  // byte and the options after it would never be tested.
  const x264Info cut = findX264Info(x264TextBytes("x264 - core 1 - codec\0 - options: ref=1"sv));
  EXPECT_EQ(cut.library, "x264 core 1");
  EXPECT_EQ(cut.settings, "");
  // One character short of the marker.
  EXPECT_EQ(findX264Info(x264TextBytes("x264 - cor")).library, "");
}

TEST(X264Settings, NALFinders) {
  const std::string second = "x264 - core 157 - H.264 codec - options: ref=5";
  // The leading unit has type 9, so the walk must pass over it to reach the SEI units. Both SEI
  // units hold an x264 text; the Annex B finder has to report the first and the length-prefixed
  // one the last.
  const Bytes annexb = AnnexB({Bytes{0x09, 0xF0}, x264UserDataSEI(kX264InfoText), x264UserDataSEI(second)});
  EXPECT_EQ(findX264InfoAnnexB(annexb).library, "x264 core 164 r3095 baee400");
  const Bytes prefixed = LengthPrefixed({x264UserDataSEI(kX264InfoText), x264UserDataSEI(second), Bytes{0x65, 0x88}}, 4);
  const x264Info last = findLastX264InfoLengthPrefixed(prefixed, 4);
  EXPECT_EQ(last.library, "x264 core 157");
  EXPECT_EQ(last.settings, "ref=5");
  // Length sizes 0 and 5 lie just outside the accepted range of 1 to 4.
  EXPECT_EQ(findLastX264InfoLengthPrefixed(prefixed, 0).library, "");
  EXPECT_EQ(findLastX264InfoLengthPrefixed(prefixed, 5).library, "");
  EXPECT_EQ(findLastX264InfoLengthPrefixed(LengthPrefixed({x264UserDataSEI(second)}, 2), 2).settings, "ref=5");
  // A bad length ends the walk before the second unit.
  Bytes bad = LengthPrefixed({Bytes{0x65, 0x88}}, 4);
  // A length field of zero.
  bad.insert(bad.end(), {0, 0, 0, 0});
  bad = Concat({bad, LengthPrefixed({x264UserDataSEI(second)}, 4)});
  EXPECT_EQ(findLastX264InfoLengthPrefixed(bad, 4).library, "");

  // A type-5 payload of exactly its UUID is skipped; the text of a non-SEI unit is not read.
  Bytes uuid_only = NAL({0x06}, Concat({SEIMessage(5, Bytes(16, 1)), {0x80}}));
  EXPECT_EQ(findX264InfoAnnexB(AnnexB({uuid_only})).library, "");
  EXPECT_EQ(findX264InfoAnnexB(AnnexB({Concat({Bytes{0x65}, x264TextBytes(kX264InfoText)})})).library, "");
  // An escaped payload is read after its emulation-prevention bytes are removed.
  Bytes zeros(16, 0);
  zeros.insert(zeros.end(), second.begin(), second.end());
  EXPECT_EQ(findX264InfoAnnexB(AnnexB({NAL({0x06}, Concat({SEIMessage(5, zeros), {0x80}}))})).settings, "ref=5");
}

TEST(X264Settings, OptionReaders) {
  const x264BitrateResult rate = findX264Bitrate(kX264InfoText);
  EXPECT_TRUE(rate.Found);
  // 2500.5 kb/s times 1000.
  EXPECT_DOUBLE_EQ(rate.BitsPerSecond, 2500500);
  EXPECT_FALSE(findX264Bitrate("bitrate=0").Found);
  // The space after "=" leaves no digits to read.
  EXPECT_FALSE(findX264Bitrate("bitrate= 5").Found);
  EXPECT_EQ(findX264VbvMaxrate(kX264InfoText), 4000);
  EXPECT_EQ(findX264VbvBufsize(kX264InfoText), 8000);
  EXPECT_EQ(findX264ParamKbps("crf=18.0", "vbv_maxrate"), std::nullopt);
  // The first "keyint=" is inside min_keyint.
  EXPECT_EQ(findX264ParamInt(kX264InfoText, "keyint"), 25);
  // No digits follow the name, so there is no value; the next line has a number but not one above
  // 0.
  EXPECT_EQ(findX264Keyint("keyint=infinite"), std::nullopt);
  EXPECT_EQ(findX264Keyint("keyint=0"), std::nullopt);
  EXPECT_EQ(findX264ParamInt("keyint=0", "keyint"), 0);
  // The separators that findX264Info puts between options end the run.
  EXPECT_EQ(findX264ParamInt("bframes=3 / b_pyramid=2", "bframes"), 3);
  // "keyint_min=" cannot match, because the search includes the "=" right after the name.
  EXPECT_EQ(findX264Keyint("keyint=240 / keyint_min=24"), 240);
}

}  // namespace
}  // namespace pomex::darodirar::analyser

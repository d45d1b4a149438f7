// The probes against real libx264 and libx265 output, with ffprobe's reading of the same
// stream (and the encoder's own settings text) as the facts.
#include <gtest/gtest.h>

#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/h264_annexb.h"
#include "darodirar/analyser/codec/h264_gop.h"
#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/video_encoder_fixtures_test.h"
#include "darodirar/analyser/codec/video_names.h"
#include "darodirar/analyser/codec/x264_settings.h"
#include "darodirar/analyser/report/numbers.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;
using namespace videotest;

// Checks what the H.264 and HEVC probes read from encoder fixtures against the ffprobe values
// stored with each fixture. The small converters turn ffprobe's spelling into the probes' own, and
// a missing or unlisted value becomes a marker text such as "<missing>", so the comparison fails
// instead of passing unnoticed. The SPS comparison is shared by the Annex B, avcC and HEVC tests,
// so a field added there is tested on each path. The x264 settings text serves as a second source
// for facts such as CABAC, slices and GOP length.
std::string ffprobeValue(const EncoderFixture& f, const std::string& key) {
  auto it = f.probe.find(key);
  return it == f.probe.end() ? "<missing>" : it->second;
}

// ffprobe's names of the H.273 code points, in our spelling; "" for unknown.
std::string primariesFromProbe(const std::string& v) {
  // "unknown" maps to the empty string because an SPS without a colour description is expected to
  // leave the name empty. A new fixture with another code point needs a row here, or the
  // comparison fails on the "<unmapped ...>" text.
  static const std::map<std::string, std::string> names = {
      {"bt709", "BT.709"}, {"bt2020", "BT.2020"}, {"smpte170m", "SMPTE 170M"}, {"bt470bg", "BT.470BG"}, {"unknown", ""}};
  return names.count(v) ? names.at(v) : "<unmapped " + v + ">";
}
std::string transferFromProbe(const std::string& v) {
  static const std::map<std::string, std::string> names = {{"bt709", "BT.709"},       {"smpte2084", "PQ"},
                                                           {"arib-std-b67", "HLG"},   {"smpte170m", "SMPTE 170M"},
                                                           {"unknown", ""}};
  return names.count(v) ? names.at(v) : "<unmapped " + v + ">";
}
std::string matrixFromProbe(const std::string& v) {
  static const std::map<std::string, std::string> names = {{"bt709", "BT.709"},
                                                           {"bt2020nc", "BT.2020 non-constant"},
                                                           {"smpte170m", "SMPTE 170M"},
                                                           {"unknown", ""}};
  return names.count(v) ? names.at(v) : "<unmapped " + v + ">";
}
// Goes by prefix, so bit depth and byte order suffixes do not matter: "yuv420p10le" gives "4:2:0".
// A format spelt differently at the front, such as "yuvj420p", comes back as unmapped.
std::string chromaFromPixFmt(const std::string& pix_fmt) {
  if (strings::HasPrefix(pix_fmt, "yuv420")) return "4:2:0";
  if (strings::HasPrefix(pix_fmt, "yuv422")) return "4:2:2";
  if (strings::HasPrefix(pix_fmt, "yuv444")) return "4:4:4";
  if (strings::HasPrefix(pix_fmt, "gray")) return "4:0:0";
  return "<unmapped " + pix_fmt + ">";
}
// "yuv420p10le" holds "p10" and gives 10, while plain "yuv420p" matches neither test and falls
// through to 8.
int64_t bitDepthFromPixFmt(const std::string& pix_fmt) {
  if (strings::Contains(pix_fmt, "p10")) return 10;
  if (strings::Contains(pix_fmt, "p12")) return 12;
  return 8;
}
// Needs a fraction with a number on both sides of the slash, because both parse results are
// dereferenced unchecked. "30000/1001" gives about 29.97; the luminance checks use it for their
// fractions too.
double rateFromProbe(const std::string& ratio) {
  const strings::CutResult r = strings::Cut(ratio, "/");
  return *parseDecimalFloat(r.before) / *parseDecimalFloat(r.after);
}
// The numbers are the chroma_sample_loc_type values of the H.264 and HEVC VUI. An unlisted text
// gives -1, which no coded location equals, so a location read from the SPS then fails the
// comparison.
int64_t chromaLocationFromProbe(const std::string& v) {
  static const std::map<std::string, int64_t> types = {{"left", 0},       {"center", 1}, {"topleft", 2},
                                                       {"top", 3},        {"bottomleft", 4}, {"bottom", 5}};
  return types.count(v) ? types.at(v) : -1;
}

// The facts every SPS record must agree with.
void expectSPSMatchesProbe(const EncoderFixture& f, const h264SPSInfo& sps) {
  // Numbers are compared as text, since ffprobe's values are strings; the "<missing>" marker can
  // then match no number.
  EXPECT_EQ(std::to_string(sps.Width), ffprobeValue(f, "width"));
  EXPECT_EQ(std::to_string(sps.Height), ffprobeValue(f, "height"));
  // LevelID is the undivided level number, as ffprobe prints it: 41 for H.264 level 4.1, but 123
  // for HEVC level 4.1, which counts in thirtieths.
  EXPECT_EQ(std::to_string(sps.LevelID), ffprobeValue(f, "level"));
  EXPECT_EQ(sps.ChromaFormat, chromaFromPixFmt(ffprobeValue(f, "pix_fmt")));
  EXPECT_EQ(sps.BitDepth, bitDepthFromPixFmt(ffprobeValue(f, "pix_fmt")));
  EXPECT_EQ(sps.ColorPrimaries, primariesFromProbe(ffprobeValue(f, "color_primaries")));
  EXPECT_EQ(sps.TransferCharacteristics, transferFromProbe(ffprobeValue(f, "color_transfer")));
  EXPECT_EQ(sps.MatrixCoefficients, matrixFromProbe(ffprobeValue(f, "color_space")));
  const std::string range = ffprobeValue(f, "color_range");
  // With no range signalled the flag is what must be false; the text is compared just when ffprobe
  // knows a range.
  if (range == "unknown") {
    EXPECT_FALSE(sps.HasColorRange);
  } else {
    EXPECT_EQ(sps.ColorRange, range == "pc" ? "Full" : "Limited");
  }
  // An SPS without a chroma location is not held against ffprobe's value.
  if (sps.HasChromaLoc) {
    EXPECT_EQ(sps.ChromaSampleLoc, chromaLocationFromProbe(ffprobeValue(f, "chroma_location")));
  }
  // Both sides are floating-point divisions, so they are compared with a tiny tolerance rather
  // than for equality.
  EXPECT_NEAR(sps.FrameRate, rateFromProbe(ffprobeValue(f, "r_frame_rate")), 1e-9);
}

std::string fixtureX264Settings(const EncoderFixture& f) { return findX264InfoAnnexB(f.annexb).settings; }

TEST(VideoProbeFacts, H264AnnexBAgreesWithFFprobe) {
  const auto& fixtures = EncoderFixtures();
  // An empty fixture list would let the loop pass without checking anything.
  ASSERT_FALSE(fixtures.empty());
  int checked = 0;
  for (const EncoderFixture& f : fixtures) {
    if (f.codec != "h264") continue;
    SCOPED_TRACE(f.name);
    ++checked;
    const h264AnnexBDetails d = parseH264AnnexBDetails(f.annexb);
    // Stops the test here, as the checks that follow read the SPS and would only repeat the same
    // failure.
    ASSERT_TRUE(d.ok);
    expectSPSMatchesProbe(f, d.sps);
    // The Annex B path has no Constrained Baseline; the configuration record's has.
    const std::string profile = ffprobeValue(f, "profile") == "Constrained Baseline" ? "Baseline" : ffprobeValue(f, "profile");
    EXPECT_EQ(d.config.profile, profile);
    EXPECT_EQ(d.sps.Progressive, ffprobeValue(f, "field_order") == "progressive");
    // "tt" is interlaced video with the top field first. x264 codes interlaced input as MBAFF, so
    // the flag must be set.
    if (ffprobeValue(f, "field_order") == "tt") {
      EXPECT_TRUE(d.sps.MBAFF);
    }
    const std::string sar = ffprobeValue(f, "sample_aspect_ratio");
    EXPECT_EQ(Sprintf("%d:%d", d.sps.SARWidth, d.sps.SARHeight), sar);
    // The encoder's settings text as a second witness.
    const std::string settings = fixtureX264Settings(f);
    ASSERT_FALSE(settings.empty());
    // CABAC is optional in the result; when it was not read it counts as off and fails here if the
    // encoder says "cabac=1".
    EXPECT_EQ(d.config.cabac.value_or(false), strings::Contains(settings, "cabac=1"));
    // B-frames take a second reference whatever "ref" says.
    if (findX264ParamInt(settings, "bframes") == 0) {
      EXPECT_EQ(findX264ParamInt(settings, "ref"), d.sps.RefFrames);
    }
    // Two search routines run over the same bytes and must find the same library text.
    const x264Info raw = findX264Info(f.annexb);
    EXPECT_TRUE(strings::HasPrefix(raw.library, "x264 core "));
    EXPECT_EQ(raw.library, findX264InfoAnnexB(f.annexb).library);
    // Zero means no active format was found; the AVC writer likewise reports values above zero.
    EXPECT_EQ(h264ActiveFormatDescriptionFromAnnexB(f.annexb), 0);
    // Settings text without a "slices" entry stands for one slice per picture.
    const std::optional<int64_t> slices = findX264ParamInt(settings, "slices");
    EXPECT_EQ(h264SliceCountAnnexB(f.annexb), slices.value_or(1));
  }
  // Guards the codec filter: a fixture lost or relabelled changes the count. Adding an H.264
  // fixture means raising it.
  EXPECT_EQ(checked, 7);
}

TEST(VideoProbeFacts, H264RateControlAndGOP) {
  const auto& fixtures = EncoderFixtures();
  ASSERT_FALSE(fixtures.empty());
  for (const EncoderFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    if (f.name == "x264 hrd pic-struct slices") {
      const h264AnnexBDetails d = parseH264AnnexBDetails(f.annexb);
      const std::string settings = fixtureX264Settings(f);
      // The settings give VBV rate and size in thousands of bits and the SPS in bits, so a
      // vbv_maxrate of 5000 is compared as 5,000,000.
      const double maxrate = findX264VbvMaxrate(settings).value_or(0) * 1000;
      const double bufsize = findX264VbvBufsize(settings).value_or(0) * 1000;
      // A settings text without a maximum rate yields 0 and stops here, before it can serve as the
      // expected value.
      ASSERT_GT(maxrate, 0);
      EXPECT_TRUE(d.sps.HasBitRate);
      EXPECT_TRUE(d.sps.BitRateCBR);
      // The HRD stores rates and sizes as a value with a power-of-two scale, so the encoder may
      // round them. Two percent allows for this: 100,000 either way at 5,000,000.
      EXPECT_NEAR(static_cast<double>(d.sps.BitRate), maxrate, maxrate * 0.02);
      EXPECT_NEAR(static_cast<double>(d.sps.BufferSizeNAL), bufsize, bufsize * 0.02);
      EXPECT_EQ(d.sps.BufferSize, d.sps.BufferSizeNAL);
      EXPECT_TRUE(d.sps.CpbDpbDelaysPresent);
      EXPECT_TRUE(d.sps.PicStructPresent);
      EXPECT_TRUE(d.sps.FixedFrameRate);
      // x264 leaves the clock timestamps unset: no time code.
      EXPECT_EQ(h264TimeCodeFromAnnexB(f.annexb, d.sps), "");
      // Type 2 is "topleft" in the table of chroma locations above.
      EXPECT_EQ(d.sps.ChromaSampleLoc, 2);
    }
    if (f.name == "x264 high gop") {
      const std::string settings = fixtureX264Settings(f);
      const h264GOP gop = inferH264GOP(f.annexb);
      ASSERT_TRUE(gop.ok);
      EXPECT_EQ(gop.N, findX264Keyint(settings));
      // M is the distance between reference pictures, one more than the B-frames between them:
      // bframes=3 gives 4. Settings without "bframes" give -1 + 1 = 0, which cannot match, as M is
      // above zero in a GOP that is ok.
      EXPECT_EQ(gop.M, findX264ParamInt(settings, "bframes").value_or(-1) + 1);
    }
  }
}

TEST(VideoProbeFacts, AVCConfigurationRecordsAgreeWithTheStream) {
  const auto& fixtures = EncoderFixtures();
  ASSERT_FALSE(fixtures.empty());
  for (const EncoderFixture& f : fixtures) {
    if (f.codec != "h264") continue;
    SCOPED_TRACE(f.name);
    const auto avcc = FindBox(f.mp4, "avcC");
    ASSERT_TRUE(avcc.has_value());
    const avcConfigDetails d = parseAVCConfigDetails(*avcc);
    EXPECT_EQ(d.profile, ffprobeValue(f, "profile"));
    // The level goes through the same formatter the reports use, so ffprobe's 41 is expected as
    // "L4.1".
    EXPECT_EQ(d.config.level, formatAVCLevel(static_cast<uint8_t>(std::stoi(ffprobeValue(f, "level")))));
    // This length is used below to walk the samples in mdat, so a wrong value would also spoil the
    // x264 search.
    EXPECT_EQ(d.config.nalLengthSize, 4);
    expectSPSMatchesProbe(f, d.sps);
    const h264AnnexBDetails es = parseH264AnnexBDetails(f.annexb);
    // Compares the optionals themselves: a value read from the record but missing in the stream,
    // or the reverse, is a failure.
    EXPECT_EQ(d.config.cabac, es.config.cabac);
    // The record's parameter sets, as Annex B, describe the same stream.
    EXPECT_EQ(parseH264SPS(std::span<const uint8_t>(d.config.parameterSets).subspan(4)).Height, es.sps.Height);
    // The x264 text in the MP4's length-prefixed samples.
    const auto mdat = FindBox(f.mp4, "mdat");
    ASSERT_TRUE(mdat.has_value());
    const x264Info info = findLastX264InfoLengthPrefixed(*mdat, d.config.nalLengthSize);
    // The MP4 is an encode of its own: its raw bytes hold the same text.
    EXPECT_EQ(info.library, findX264Info(f.annexb).library);
    EXPECT_EQ(info.settings, findX264Info(f.mp4).settings);
    // Two empty texts would pass the comparison above; this shows that settings were really found.
    EXPECT_TRUE(strings::Contains(info.settings, "cabac=")) << info.settings;
  }
}

TEST(VideoProbeFacts, HEVCAgreesWithFFprobe) {
  const auto& fixtures = EncoderFixtures();
  ASSERT_FALSE(fixtures.empty());
  int checked = 0;
  for (const EncoderFixture& f : fixtures) {
    if (f.codec != "hevc") continue;
    SCOPED_TRACE(f.name);
    ++checked;
    const hevcAnnexBMeta meta = parseHEVCAnnexBMeta(f.annexb);
    ASSERT_TRUE(meta.found);
    expectSPSMatchesProbe(f, meta.sps);
    // ffprobe's short name for the range extensions profile is spelt out before both the stream's
    // and the record's profile are compared with it.
    const std::string profile = ffprobeValue(f, "profile") == "Rext" ? "Range Extensions" : ffprobeValue(f, "profile");
    EXPECT_EQ(hevcProfileName(meta.sps.ProfileID), profile);
    EXPECT_TRUE(meta.hdr.x265Seen);
    EXPECT_TRUE(strings::HasPrefix(meta.hdr.x265Library, "x265 ")) << meta.hdr.x265Library;
    // The stored settings are a list joined with " / " and leave out the "fps=" entry.
    EXPECT_FALSE(strings::Contains(meta.hdr.x265Settings, "fps="));
    EXPECT_TRUE(strings::Contains(meta.hdr.x265Settings, " / ")) << meta.hdr.x265Settings;

    // The MP4's hvcC and its length-prefixed samples.
    const auto hvcc = FindBox(f.mp4, "hvcC");
    ASSERT_TRUE(hvcc.has_value());
    const hevcConfig config = parseHEVCConfig(*hvcc);
    EXPECT_EQ(config.profile, profile);
    EXPECT_EQ(config.info.chromaFormat, chromaFromPixFmt(ffprobeValue(f, "pix_fmt")));
    EXPECT_EQ(config.info.bitDepth, bitDepthFromPixFmt(ffprobeValue(f, "pix_fmt")));
    // ffprobe gives the raw HEVC level number, thirty times the level (120 for level 4), so it is
    // passed through the name function first.
    EXPECT_EQ(config.info.level, hevcLevelName(std::stoul(ffprobeValue(f, "level"))));
    expectSPSMatchesProbe(f, config.info.sps);
    // One struct collects from the record's SEI and then from the samples, so HDR facts found in
    // either place count in the comparison with the Annex B stream.
    hevcHDRInfo samples;
    parseHEVCConfigSEI(*hvcc, &samples);
    const auto mdat = FindBox(f.mp4, "mdat");
    ASSERT_TRUE(mdat.has_value());
    parseHEVCSampleHDR(*mdat, config.info.nalLengthSize, &samples);
    EXPECT_EQ(samples.x265Library, meta.hdr.x265Library);
    // Compares just whether the option is present, not the two settings texts as a whole.
    EXPECT_EQ(strings::Contains(samples.x265Settings, "master-display="),
              strings::Contains(meta.hdr.x265Settings, "master-display="));
    EXPECT_EQ(samples.hasMastering, meta.hdr.hasMastering);
    EXPECT_EQ(samples.maxCLL, meta.hdr.maxCLL);

    // Mastering display and light level against ffprobe's frame side data.
    const auto side = [&](const std::string& key) {
      auto it = f.frameProbe.find(key);
      return it == f.frameProbe.end() ? std::string() : it->second;
    };
    if (!side("max_luminance").empty()) {
      EXPECT_TRUE(meta.hdr.hasMastering);
      EXPECT_DOUBLE_EQ(meta.hdr.masteringLuminanceMax, rateFromProbe(side("max_luminance")));
      EXPECT_DOUBLE_EQ(meta.hdr.masteringLuminanceMin, rateFromProbe(side("min_luminance")));
      // Checks the fixture rather than the probe: HEVC stores chromaticity in steps of 1/50000,
      // and 13250/50000 = 0.265 is the green x of Display P3, the name expected on the next line.
      EXPECT_DOUBLE_EQ(rateFromProbe(side("green_x")), 13250.0 / 50000);
      EXPECT_EQ(meta.hdr.masteringPrimaries, "Display P3");
      EXPECT_EQ(std::to_string(meta.hdr.maxCLL), side("max_content"));
      EXPECT_EQ(std::to_string(meta.hdr.maxFALL), side("max_average"));
    } else {
      // Without side data in ffprobe the probe must not make up mastering or light level values.
      EXPECT_FALSE(meta.hdr.hasMastering);
      EXPECT_EQ(meta.hdr.maxCLL, 0u);
    }
  }
  EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace pomex::darodirar::analyser

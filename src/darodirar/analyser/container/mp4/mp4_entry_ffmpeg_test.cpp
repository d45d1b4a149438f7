// Sample entries of files written by ffmpeg (HEVC 10-bit with HDR tags, AVC, VP9, AAC, AC-3,
// E-AC-3, Opus, ALAC, FLAC), each fact checked against what ffprobe says of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/format.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/container/mp4/mp4.h"
#include "darodirar/analyser/container/mp4/mp4_canonical.h"
#include "darodirar/analyser/container/mp4/mp4_probe.h"
#include "darodirar/analyser/container/mp4/mp4_timing.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using json = nlohmann::json;

// Generates the media files once for the suite and gives the tests two views of each: Parse for
// this parser's result and Probe for ffprobe's. The tests share the directory, and those that need
// another file write it there under a name of its own. Both tools must be installed, as the
// expected values mostly come from ffprobe at run time.
class Mp4EntryFfmpeg : public ::testing::Test {
 protected:
  // The order matters: subtitles, chapters and frag are made from avc.mp4, and the dash, fragmov
  // and unfragmented files from frag.mp4.
  static void SetUpTestSuite() {
    // Held by a static pointer because the suite's set-up runs before any fixture object exists;
    // TearDownTestSuite deletes it along with the suite.
    dir_ = new testing::TempDir();
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25"};
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=sample_rate=48000"};
    // The HDR case. x265 takes luminance in steps of 0.0001 cd/m2, so 10000000 and 1 mean 1000 and
    // 0.0001, and max-cll gives the 1000 and 400 that the HDR tests look for. The audio becomes
    // six-channel E-AC-3, whose entry does not tell the real channel count.
    Ffmpeg({"-f",
            "lavfi",
            "-i",
            "testsrc=size=320x180:rate=24000/1001",
            tone[0],
            tone[1],
            tone[2],
            tone[3],
            "-t",
            "0.5",
            "-c:v",
            "libx265",
            "-preset",
            "ultrafast",
            "-pix_fmt",
            "yuv420p10le",
            "-x265-params",
            "log-level=error:hdr10=1:master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L("
            "10000000,1):max-cll=1000,400",
            "-color_primaries",
            "bt2020",
            "-color_trc",
            "smpte2084",
            "-colorspace",
            "bt2020nc",
            "-tag:v",
            "hvc1",
            "-c:a",
            "eac3",
            "-ac",
            "6",
            Path("hdr.mp4")});
    Ffmpeg({video[0], video[1], video[2], video[3], tone[0], tone[1], tone[2], tone[3], "-t", "0.5", "-c:v",
            "libvpx-vp9", "-deadline", "realtime", "-pix_fmt", "yuv420p", "-c:a", "libopus", Path("vp9.mp4")});
    // Both audio tracks encode the same sine, AC-3 as track 1 and AAC as track 2, and the tests
    // rely on those positions. The x264 options pin the GOP: a keyframe every 9 frames, exactly
    // two B-frames, and no extra keyframes at scene cuts. At 25 frames a second, 1.2 s is 30
    // frames, so keyframes fall at 0, 9, 18 and 27 and the fragmented copies get several
    // fragments.
    Ffmpeg({video[0],
            video[1],
            video[2],
            video[3],
            "-f",
            "lavfi",
            "-i",
            "sine=sample_rate=44100",
            "-t",
            "1.2",
            "-map",
            "0:v",
            "-map",
            "1:a",
            "-map",
            "1:a",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-x264-params",
            "keyint=9:min-keyint=9:scenecut=0:bframes=2:b-adapt=0",
            "-pix_fmt",
            "yuv420p",
            "-color_primaries",
            "bt709",
            "-color_trc",
            "bt709",
            "-colorspace",
            "bt709",
            "-c:a:0",
            "ac3",
            "-b:a:0",
            "192k",
            "-c:a:1",
            "aac",
            "-b:a:1",
            "128k",
            Path("avc.mp4")});
    Ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "0.5", "-ac", "2", "-c:a", "alac", Path("alac.m4a")});
    // FLAC in MP4 counts as experimental in some ffmpeg releases, and "-strict -2" allows it.
    Ffmpeg({tone[0], tone[1], tone[2], tone[3], "-t", "0.5", "-c:a", "flac", "-strict", "-2", Path("flac.mp4")});
    // The cues leave gaps before and between them, which the mov_text writer has to fill with
    // empty samples.
    dir_->WriteFile("cues.srt", "1\n00:00:00,100 --> 00:00:00,200\nOne\n\n2\n00:00:00,300 --> 00:00:00,400\nTwo\n\n");
    Ffmpeg({"-i", Path("avc.mp4"), "-i", Path("cues.srt"), "-map", "0:v", "-map", "1", "-c:v", "copy", "-c:s",
            "mov_text", "-metadata:s:s:0", "language=deu", Path("subtitles.mp4")});
    // The second title ends in a two-byte UTF-8 letter, so the chapter test also covers text
    // outside ASCII.
    dir_->WriteFile("chapters.txt",
                    ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=250\ntitle=Opening\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=250\nEND=500\ntitle=Caf\xc3\xa9\n");
    Ffmpeg({"-i", Path("avc.mp4"), "-i", Path("chapters.txt"), "-map", "0", "-map_chapters", "1", "-c", "copy",
            Path("chapters.mp4")});
    // Takes the video and the second audio track, the AAC one. With empty_moov the moov describes
    // no samples, so all of them must come from the fragments.
    Ffmpeg({"-i", Path("avc.mp4"), "-map", "0:v", "-map", "0:a:1", "-c", "copy", "-movflags",
            "frag_keyframe+empty_moov", Path("frag.mp4")});
    Ffmpeg({"-i", Path("frag.mp4"), "-c", "copy", "-movflags", "+dash", Path("dash.mp4")});
    // Without empty_moov the first fragment's samples are described in the moov and the rest in
    // later fragments, so a reader has to join the two.
    Ffmpeg({"-i", Path("frag.mp4"), "-c", "copy", "-movflags", "+frag_keyframe", "-f", "mov", Path("fragmov.mov")});
    // The same packets in one plain moov, used as the reference for the three fragmented forms.
    Ffmpeg({"-i", Path("frag.mp4"), "-c", "copy", Path("unfragmented.mp4")});
    for (const PCMCase& c : kPCMCases) {
      Ffmpeg({"-f", "lavfi", "-i", Sprintf("sine=sample_rate=%d", c.rate), "-t", "0.3", "-ac",
              std::to_string(c.channels), "-c:a", c.codec, Path(c.Name())});
    }
    // Profile 3 of prores_ks is the HQ one, reported here as "422 HQ".
    Ffmpeg({video[0], video[1], video[2], video[3], "-t", "0.3", "-c:v", "prores_ks", "-profile:v", "3",
            Path("prores.mov")});
    Ffmpeg({video[0], video[1], video[2], video[3], "-t", "0.3", "-c:v", "mpeg2video", Path("mpeg2.mov")});
  }
  struct PCMCase {
    const char* codec;  // ffmpeg's encoder, and ffprobe's decoder name
    int rate;
    int channels;
    // The rate is part of the name because pcm_s24le occurs at 48000 and at 96000; without it the
    // second file would overwrite the first. A new case must differ in codec or rate.
    std::string Name() const { return Sprintf("%s_%d.mov", codec, rate); }
  };
  static constexpr PCMCase kPCMCases[] = {
      {"pcm_s16le", 44100, 2}, {"pcm_s16be", 44100, 2}, {"pcm_s24be", 48000, 2}, {"pcm_s24le", 48000, 1},
      {"pcm_s32le", 48000, 2}, {"pcm_f32be", 44100, 2}, {"pcm_f64le", 44100, 1}, {"pcm_u8", 22050, 1},
      {"pcm_s8", 22050, 2},    {"pcm_s24le", 96000, 6},  // a rate past 16 bits: a version 2 lpcm entry
  };
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(std::string_view name) { return dir_->Join(name).string(); }
  static void Ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }
  // The result has two layers: the outer one fails on an error, the inner one is empty when no
  // movie was found. Either marks the test as failed and returns an empty MP4Info, so callers that
  // index Tracks should check its size first.
  static MP4Info Parse(std::string_view name) {
    auto file = mediaFile::Open(Path(name), Context::Background());
    EXPECT_TRUE(file);
    auto info = ParseMP4(*file, *file->Size());
    EXPECT_TRUE(info && *info) << name;
    return info && *info ? **info : MP4Info{};
  }
  // Returns ffprobe's stream array in file order, so an index into it matches the same index into
  // Tracks.
  static json Probe(std::string_view name) {
    ProcessResult r;
    testing::RunToolOk({"ffprobe", "-v", "error", "-show_streams", "-of", "json", Path(name)}, &r);
    return json::parse(r.stdout_text)["streams"];
  }
  // The marker keeps a missing field apart from one whose value is empty.
  static std::string Value(const std::vector<Field>& fields, std::string_view label) {
    for (const Field& f : fields) {
      if (f.Name == label) return f.Value;
    }
    return "<none>";
  }
  // Builds a new set of facts from the track's seed on each call, so one check cannot influence
  // another.
  static std::string Fact(const MP4Track& t, std::string_view key) {
    return newMP4StructuredFacts(t.canonicalSeed).Get(key);
  }
  // ffprobe's frame side data of the first video frame, by type.
  static json FirstFrameSideData(std::string_view name) {
    // The interval "%+#1" reads a single packet from the start, which is enough to reach the first
    // frame.
    ProcessResult r;
    testing::RunToolOk({"ffprobe", "-v", "error", "-select_streams", "v", "-show_frames", "-read_intervals", "%+#1",
                        "-show_entries", "frame=side_data_list", "-of", "json", Path(name)},
                       &r);
    const json doc = json::parse(r.stdout_text);
    json out = json::object();
    // Keyed by type so that tests need not depend on the order in which ffprobe lists the entries.
    for (const json& d : doc["frames"][0]["side_data_list"]) out[d["side_data_type"].get<std::string>()] = d;
    return out;
  }
  // ffprobe's colour names in the report's words.
  static std::string ColourName(const std::string& ffprobe) {
    static const std::map<std::string, std::string> names = {
        {"bt2020", "BT.2020"}, {"smpte2084", "PQ"}, {"bt2020nc", "BT.2020 non-constant"},
        {"bt709", "BT.709"},   {"tv", "Limited"},   {"pc", "Full"}};
    const auto it = names.find(ffprobe);
    return it == names.end() ? "<none>" : it->second;
  }
  // ffprobe writes numbers such as bit_rate as JSON strings, so a direct integer read would throw.
  static int64_t Int(const json& stream, const char* key) { return std::stoll(stream.at(key).get<std::string>()); }

  static testing::TempDir* dir_;
};

testing::TempDir* Mp4EntryFfmpeg::dir_ = nullptr;

// Every video stream against ffprobe: codec tag, size, stored size, profile and level, depth,
// chroma, colour description and the btrt bit rate.
TEST_F(Mp4EntryFfmpeg, VideoEntriesAgreeWithFfprobe) {
  for (const char* name : {"hdr.mp4", "vp9.mp4", "avc.mp4", "frag.mp4"}) {
    SCOPED_TRACE(name);
    const MP4Info info = Parse(name);
    const json probe = Probe(name);
    ASSERT_FALSE(info.Tracks.empty());
    const MP4Track& t = info.Tracks[0];
    const json& v = probe[0];
    ASSERT_EQ(v["codec_type"], "video");
    EXPECT_EQ(Value(t.Fields, "Codec ID"), v["codec_tag_string"].get<std::string>());
    EXPECT_EQ(t.Width, v["width"].get<uint64_t>());
    EXPECT_EQ(t.Height, v["height"].get<uint64_t>());
    EXPECT_EQ(Fact(t, "Width"), std::to_string(v["width"].get<int>()));
    const int codedHeight = v["coded_height"].get<int>();
    // Encoders pad the picture to whole blocks: AVC works in units of 16, so 180 lines are stored
    // as 192. The stored height is compared only where ffprobe shows such a difference.
    if (v["codec_name"] != "vp9" && codedHeight != v["height"].get<int>()) {
      EXPECT_EQ(Fact(t, "Stored_Height"), std::to_string(codedHeight));
    }
    const std::string pix = v["pix_fmt"];
    EXPECT_EQ(Fact(t, "BitDepth"), pix.ends_with("10le") ? "10" : "8");
    // The "?" matches no real value, so a fixture in another chroma format fails until the
    // expectation is extended. The -1 for VP9 profiles below works in the same way.
    EXPECT_EQ(Fact(t, "ChromaSubsampling"), pix.starts_with("yuv420p") ? "4:2:0" : "?");
    if (v["codec_name"] == "vp9") {
      EXPECT_EQ(Fact(t, "Format_Profile"), std::to_string(v["profile"] == "Profile 0" ? 0 : -1));
    } else {
      EXPECT_EQ(Fact(t, "Format_Profile"), v["profile"].get<std::string>());
      // ffprobe's level is level_idc: tenths for AVC, thirtieths for HEVC.
      const int level = v["level"].get<int>();
      // An AVC level of 13 becomes "1.3" and an HEVC level of 60 becomes "2". The HEVC side is a
      // whole division, so it holds only for fixtures whose level has no tenths.
      const std::string want =
          v["codec_name"] == "hevc" ? std::to_string(level / 30) : Sprintf("%d.%d", level / 10, level % 10);
      EXPECT_EQ(Fact(t, "Format_Level"), want);
      EXPECT_TRUE(Value(t.Fields, "Format profile").starts_with(v["profile"].get<std::string>() + "@L"));
    }
    for (const auto& [key, probeKey] :
         std::vector<std::pair<std::string, std::string>>{{"colour_primaries", "color_primaries"},
                                                          {"transfer_characteristics", "color_transfer"},
                                                          {"matrix_coefficients", "color_space"}}) {
      // ffprobe leaves out colour keys it has no value for, and then there is nothing to compare.
      if (!v.contains(probeKey)) continue;
      EXPECT_EQ(Fact(t, key), ColourName(v[probeKey])) << key;
    }
    if (v.contains("color_range") && v["codec_name"] != "vp9") {
      EXPECT_EQ(Fact(t, "colour_range"), ColourName(v["color_range"]));
    }
    if (std::string(name) != "frag.mp4") {
      EXPECT_EQ(Fact(t, "BitRate"), v["bit_rate"].get<std::string>());
    }
  }
}

TEST_F(Mp4EntryFfmpeg, HEVCConfigurationCarriesTheHDRMetadata) {
  const MP4Info info = Parse("hdr.mp4");
  const MP4Track& t = info.Tracks[0];
  const json side = FirstFrameSideData("hdr.mp4");
  ASSERT_TRUE(side.contains("Content light level metadata"));
  // The expected numbers come from the SEI that ffprobe decodes in the first frame, while
  // t.hevcSEI was filled by the parse alone, without any sample probe.
  EXPECT_EQ(t.hevcSEI.maxCLL, side["Content light level metadata"]["max_content"].get<uint64_t>());
  EXPECT_EQ(t.hevcSEI.maxFALL, side["Content light level metadata"]["max_average"].get<uint64_t>());
  EXPECT_TRUE(t.hevcSEI.hasMastering);
  // 10000000 steps of 0.0001 cd/m2 from the x265 options.
  EXPECT_EQ(t.hevcSEI.masteringLuminanceMax, 1000);
  EXPECT_EQ(t.hevcNALLengthSize, 4);
  EXPECT_FALSE(t.hasDolbyVision);
  EXPECT_TRUE(Fact(t, "Encoded_Library").starts_with("x265 - ")) << Fact(t, "Encoded_Library");
  EXPECT_EQ(Fact(t, "Encoded_Library_Name"), "x265");
  EXPECT_NE(Fact(t, "Encoded_Library_Settings").find("master-display="), std::string::npos);
  EXPECT_EQ(Value(t.Fields, "Writing library"), t.hevcSEI.x265Library);
  // The encoder wrote BT.2020 into the stream and ffmpeg into the colr box, so the merge takes its
  // branch for equal values.
  EXPECT_EQ(Fact(t, "colour_primaries_Source"), "Container / Stream");

  const MP4Info avc = Parse("avc.mp4");
  EXPECT_EQ(avc.Tracks[0].avcNALLengthSize, 4);
  // The length check guards the index below. Each parameter set has a four-byte prefix, so byte 4
  // is the NAL header, and its low five bits give the type: 7 is an SPS.
  ASSERT_GT(avc.Tracks[0].avcParameterSets.size(), 8u);
  EXPECT_EQ(avc.Tracks[0].avcParameterSets[4] & 0x1F, 7);  // the SPS first
  // ffmpeg puts its own library version into the compressor name, so this string is tied to the
  // installed build and has to change with it.
  EXPECT_EQ(Fact(avc.Tracks[0], "Encoded_Library"), "Lavc59.37.100 libx264") << "compressor name";
}

// Audio streams against ffprobe: channels and rate as the sample entry states them, the AAC
// profile, and the bit rates where the entry carries them.
TEST_F(Mp4EntryFfmpeg, AudioEntriesAgreeWithFfprobe) {
  const struct {
    const char* file;
    size_t track;
    const char* format;
  } cases[] = {
      {"hdr.mp4", 1, "E-AC-3"}, {"vp9.mp4", 1, "Opus"},  {"avc.mp4", 1, "AC-3"},
      {"avc.mp4", 2, "AAC LC"}, {"alac.m4a", 0, "ALAC"}, {"flac.mp4", 0, "FLAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.format);
    const MP4Info info = Parse(c.file);
    const json probe = Probe(c.file);
    ASSERT_GT(info.Tracks.size(), c.track);
    const MP4Track& t = info.Tracks[c.track];
    // One index serves both sides, since ffprobe lists the streams in track order.
    const json& a = probe[c.track];
    EXPECT_EQ(t.Format, c.format);
    EXPECT_EQ(Fact(t, "SamplingRate"), a["sample_rate"].get<std::string>());
    // AC-3 and E-AC-3 entries always say two channels; the frames tell the real layout.
    if (t.Format != "E-AC-3" && t.Format != "AC-3") {
      EXPECT_EQ(Fact(t, "Channels"), std::to_string(a["channels"].get<int>()));
    }
    const std::string tag = a["codec_tag_string"];
    // Only the start is compared because our value can be longer: the tag "mp4a" is reported as
    // "mp4a-40-2".
    EXPECT_TRUE(Fact(t, "CodecID").starts_with(tag == "fLaC" ? "fLaC" : tag)) << tag;
    if (t.Format == "AAC LC") {
      EXPECT_EQ(a["profile"], "LC");
      EXPECT_EQ(Fact(t, "CodecID"), "mp4a-40-2");
      EXPECT_EQ(Fact(t, "BitRate"), a["bit_rate"].get<std::string>());
      EXPECT_EQ(Fact(t, "BitRate_Mode"), "Variable");
    }
    if (t.Format == "AC-3" || t.Format == "E-AC-3") {
      // The tolerance is one percent, 1920 for a rate of 192000.
      EXPECT_NEAR(std::stod(Fact(t, "BitRate")), Int(a, "bit_rate"), Int(a, "bit_rate") / 100);
    }
  }
}

// Uncompressed audio as ffmpeg writes it into QuickTime: the layout from the type, the entry's
// version and its enda box, checked against ffprobe's decoder, rate, channels and depth.
TEST_F(Mp4EntryFfmpeg, PCMEntriesAgreeWithFfprobe) {
  for (const PCMCase& c : kPCMCases) {
    const std::string name = c.Name();
    SCOPED_TRACE(name);
    const MP4Info info = Parse(name);
    const json a = Probe(name)[0];
    ASSERT_EQ(info.Tracks.size(), 1u);
    const MP4Track& t = info.Tracks[0];
    EXPECT_EQ(t.Format, "PCM");
    EXPECT_EQ(a["codec_name"], c.codec);
    EXPECT_EQ(Fact(t, "CodecID"), a["codec_tag_string"].get<std::string>());
    EXPECT_EQ(Fact(t, "Channels"), std::to_string(a["channels"].get<int>()));
    EXPECT_EQ(Fact(t, "SamplingRate"), a["sample_rate"].get<std::string>());
    EXPECT_EQ(Fact(t, "BitDepth"), std::to_string(a["bits_per_sample"].get<int>()));
    // For uncompressed audio the rate follows from the layout: 44100 Hz with 2 channels of 16 bits
    // is 1411200 bits a second.
    EXPECT_EQ(Fact(t, "BitRate"), a["bit_rate"].get<std::string>());
    const std::string codec = a["codec_name"];  // pcm_<s|u|f><bits>[le|be]
    // The 8-bit codecs have no byte-order suffix, as a single byte has no order, and the fact is
    // then expected to be missing.
    const std::string endianness = codec.ends_with("le") ? "Little" : codec.ends_with("be") ? "Big" : "";
    EXPECT_EQ(Fact(t, "Format_Settings_Endianness"), endianness);
    // Index 4 is the letter after "pcm_". Float formats have no sign setting and show "Float" as
    // their profile instead.
    EXPECT_EQ(Fact(t, "Format_Settings_Sign"), codec[4] == 's' ? "Signed" : codec[4] == 'u' ? "Unsigned" : "");
    EXPECT_EQ(Fact(t, "Format_Profile"), codec[4] == 'f' ? "Float" : "");
    EXPECT_EQ(Value(t.Fields, "Compression mode"), "Lossless");
  }
}

// Visual entries outside the table still give their size and codec; ProRes names its profile.
TEST_F(Mp4EntryFfmpeg, OtherVisualEntriesGiveTheirSizeAndCodec) {
  for (const auto& [name, format, profile] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"prores.mov", "ProRes", "422 HQ"}, {"mpeg2.mov", "MPEG Video", ""}}) {
    SCOPED_TRACE(name);
    const MP4Info info = Parse(name);
    const json v = Probe(name)[0];
    ASSERT_EQ(info.Tracks.size(), 1u);
    const MP4Track& t = info.Tracks[0];
    EXPECT_EQ(t.Format, format);
    EXPECT_EQ(t.Width, v["width"].get<uint64_t>());
    EXPECT_EQ(t.Height, v["height"].get<uint64_t>());
    EXPECT_EQ(Fact(t, "CodecID"), v["codec_tag_string"].get<std::string>());
    EXPECT_EQ(Fact(t, "Format_Profile"), profile);
    // 320 by 180 reduces to 16:9.
    EXPECT_EQ(Value(t.Fields, "Display aspect ratio"), "16:9");
  }
  // ffprobe uses other words ("HQ" for "422 HQ"), so its names are checked as literals to confirm
  // that the fixtures are what the table says.
  EXPECT_EQ(Probe("prores.mov")[0]["profile"], "HQ");
  EXPECT_EQ(Probe("mpeg2.mov")[0]["codec_name"], "mpeg2video");
}

// Fragmented movies (an empty moov, dash segments, and a moov holding the first fragment only):
// the runs give the samples of the same media remuxed into one plain moov (ffmpeg gives the last
// sample a duration of its own there), ffprobe's packet count, durations and average frame rate,
// and first samples the probes can read.
TEST_F(Mp4EntryFfmpeg, FragmentsGiveTheSamplesOfThePlainMovie) {
  const MP4Info plain = Parse("unfragmented.mp4");
  // frag.mp4 was given one video and one AAC track, and each remux of it keeps both.
  ASSERT_EQ(plain.Tracks.size(), 2u);
  for (const char* name : {"frag.mp4", "dash.mp4", "fragmov.mov"}) {
    SCOPED_TRACE(name);
    // ffprobe reads the dash audio short (its duration, and the movie's); the other durations are
    // its runs' sums, as ours are.
    const bool dash = std::string_view(name) == "dash.mp4";
    const MP4Info info = Parse(name);
    // With -count_packets ffprobe reads the whole file and fills nb_read_packets, a count that
    // does not rest on any sample table.
    ProcessResult r;
    testing::RunToolOk(
        {"ffprobe", "-v", "error", "-count_packets", "-show_streams", "-show_format", "-of", "json", Path(name)}, &r);
    const json doc = json::parse(r.stdout_text);
    const json& probe = doc["streams"];
    ASSERT_EQ(info.Tracks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const MP4Track& t = info.Tracks[i];
      const MP4Track& p = plain.Tracks[i];
      SCOPED_TRACE(t.Kind);
      EXPECT_EQ(t.SampleCount, std::stoull(probe[i]["nb_read_packets"].get<std::string>()));
      EXPECT_EQ(t.SampleCount, p.SampleCount);
      // Equal totals could hide samples in the wrong order, so the first and last sizes are
      // compared as well.
      EXPECT_EQ(t.SampleBytes, p.SampleBytes);
      EXPECT_EQ(t.SampleDelta, p.SampleDelta);
      EXPECT_EQ(t.MaximumSampleDelta, p.MaximumSampleDelta);
      EXPECT_EQ(t.SampleSizeTail, p.SampleSizeTail);
      EXPECT_EQ(t.SampleSizeHead, p.SampleSizeHead);
      if (!dash || t.Kind == "Video") {
        EXPECT_NEAR(mp4PresentationDurationSeconds(t), std::stod(probe[i]["duration"].get<std::string>()), 1e-6);
      }
      if (t.Kind == "Video") {
        const std::string average = probe[i]["avg_frame_rate"];
        // ffprobe gives the rate as a fraction such as "25/1", which is split at the slash and
        // divided.
        const size_t slash = average.find('/');
        EXPECT_NEAR(mp4FrameRate(t, mp4PresentationDurationSeconds(t)),
                    std::stod(average.substr(0, slash)) / std::stod(average.substr(slash + 1)), 1e-6);
        auto file = mediaFile::Open(Path(name), Context::Background());
        ASSERT_TRUE(file);
        EXPECT_TRUE(probeMP4AVC(&*file, t).library.starts_with("x264 core ")) << "first samples where the runs say";
      }
    }
    if (!dash) {
      EXPECT_NEAR(info.Container.DurationSeconds, std::stod(doc["format"]["duration"].get<std::string>()), 1e-6);
    }
  }
}

TEST_F(Mp4EntryFfmpeg, TimingAgreesWithFfprobe) {
  for (const char* name : {"hdr.mp4", "avc.mp4"}) {
    SCOPED_TRACE(name);
    const MP4Info info = Parse(name);
    const json probe = Probe(name);
    for (size_t i = 0; i < info.Tracks.size(); ++i) {
      const MP4Track& t = info.Tracks[i];
      // Within one tick of the movie time scale (ffprobe reads the media duration).
      EXPECT_NEAR(mp4PresentationDurationSeconds(t), std::stod(probe[i]["duration"].get<std::string>()),
                  1.0 / t.movieTimescale + 1e-9);
      // The frame rate checks that follow make sense only for video.
      if (t.Kind != "Video") continue;
      const double rate = mp4FrameRate(t, mp4PresentationDurationSeconds(t));
      // Turns the measured rate back into an exact fraction: about 23.976 has to come out as
      // 24000/1001 for hdr.mp4, and 25 as 25/1 for avc.mp4.
      const mp4FrameRateRatio ratio = rationalizeMP4FrameRate(t, rate);
      EXPECT_EQ(Sprintf("%d/%d", ratio.num, ratio.den), probe[i]["r_frame_rate"].get<std::string>());
      EXPECT_EQ(t.SampleCount, std::stoull(probe[i]["nb_frames"].get<std::string>()));
    }
  }
}

// The first samples read from the file: AC-3 and E-AC-3 frame headers give the real channel
// count, HEVC samples the HDR SEI, AVC samples the x264 settings.
TEST_F(Mp4EntryFfmpeg, SampleProbesAgreeWithFfprobe) {
  // Track 1 is E-AC-3 in hdr.mp4 and AC-3 in avc.mp4.
  for (const auto& [name, index] : std::vector<std::pair<std::string, size_t>>{{"hdr.mp4", 1}, {"avc.mp4", 1}}) {
    SCOPED_TRACE(name);
    const MP4Info info = Parse(name);
    const json probe = Probe(name);
    auto file = mediaFile::Open(Path(name), Context::Background());
    ASSERT_TRUE(file);
    const mp4AC3Probe ac3 = probeMP4AC3(&*file, info.Tracks[index]);
    ASSERT_TRUE(ac3.found);
    EXPECT_EQ(ac3.info.channels, probe[index]["channels"].get<uint64_t>());
    EXPECT_EQ(ac3.info.sampleRate, std::stod(probe[index]["sample_rate"].get<std::string>()));
    canonicalStreamBuilder b = newCanonicalStreamBuilder("Audio");
    // The facts start from the sample entry, so the check on Channels below shows that the probe's
    // count replaces the entry's own. For hdr.mp4 that count is the 6 asked for with "-ac".
    mp4StructuredFacts facts = newMP4StructuredFacts(info.Tracks[index].canonicalSeed);
    applyMP4AC3Probe(&b, &facts, info.Tracks[index].Format, ac3.info);
    EXPECT_EQ(facts.Get("Channels"), std::to_string(probe[index]["channels"].get<int>()));
    // A full frame of either format has six blocks of 256 samples: 6 * 256 = 1536.
    EXPECT_EQ(facts.Get("SamplesPerFrame"), "1536");
  }

  const MP4Info hdr = Parse("hdr.mp4");
  auto hdrFile = mediaFile::Open(Path("hdr.mp4"), Context::Background());
  ASSERT_TRUE(hdrFile);
  const hevcHDRInfo sei = probeMP4HEVC(&*hdrFile, hdr.Tracks[0]);
  // The primaries in the x265 options come in steps of 0.00002: green is 8500 and 39850, or 0.170
  // and 0.797, the BT.2020 green point.
  EXPECT_EQ(sei.masteringPrimaries, "BT.2020");
  canonicalStreamBuilder video = newCanonicalStreamBuilder("Video");
  // Applies the probe to an empty builder, so the fields checked below come from this call and not
  // from the parse.
  applyMP4HEVCProbe(&video, sei, hdr.Tracks[0]);
  const Stream s = canonicalStreamSnapshot(video.store.get(), video.ref, false, false, false, false);
  EXPECT_EQ(Value(s.Fields, "HDR format"), "SMPTE ST 2086, HDR10 compatible");
  EXPECT_EQ(Value(s.Fields, "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_EQ(Value(s.Fields, "Maximum Frame-Average Light Level"), "400 cd/m2");
  EXPECT_EQ(Value(s.Fields, "Mastering display luminance"), "min: 0.0001 cd/m2, max: 1000 cd/m2");

  const MP4Info avc = Parse("avc.mp4");
  auto avcFile = mediaFile::Open(Path("avc.mp4"), Context::Background());
  ASSERT_TRUE(avcFile);
  const mp4AVCProbe x264 = probeMP4AVC(&*avcFile, avc.Tracks[0]);
  EXPECT_TRUE(x264.library.starts_with("x264 core ")) << x264.library;
  // The ultrafast preset switches CABAC off, so finding this shows that the settings are the
  // encoder's own.
  EXPECT_NE(x264.settings.find("cabac=0"), std::string::npos) << x264.settings;  // ultrafast
  EXPECT_TRUE(x264.gopKnown);
  EXPECT_EQ(x264.gopM, 3);  // two B-frames between references
  // The keyint=9 given to x264.
  EXPECT_EQ(x264.gopN, 9);
}

TEST_F(Mp4EntryFfmpeg, ChapterTrackBecomesAMenu) {
  const MP4Info info = Parse("chapters.mp4");
  // Points into info.Tracks, so info has to outlive it.
  const MP4Track* menu = nullptr;
  for (const MP4Track& t : info.Tracks) {
    if (t.Kind == "Menu") menu = &t;
  }
  ASSERT_NE(menu, nullptr);
  auto file = mediaFile::Open(Path("chapters.mp4"), Context::Background());
  ASSERT_TRUE(file);
  const Stream s = buildMP4ChapterMenu(&*file, *menu);
  ProcessResult r;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_chapters", "-of", "json", Path("chapters.mp4")}, &r);
  const json chapters = json::parse(r.stdout_text)["chapters"];
  ASSERT_EQ(chapters.size(), 2u);
  for (const json& c : chapters) {
    // The half rounds to the nearest millisecond. A plain cast cuts downwards, so a start that the
    // floating-point product puts just below 250 would become 249.
    const auto ms = static_cast<int64_t>(std::stod(c["start_time"].get<std::string>()) * 1000 + 0.5);
    // A menu line has the chapter's start as its label and the title as its value: the second
    // chapter is found under "00:00:00.250".
    EXPECT_EQ(Value(s.Fields, Sprintf("%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000)),
              c["tags"]["title"].get<std::string>());
  }
  EXPECT_EQ(Value(s.Fields, "Format"), "Timed Text");
  EXPECT_EQ(Value(s.Fields, "Menu For"), std::to_string(menu->menuForTrackID));
}

// Seeded damage of every fixture: flipped bytes (most of them inside the moov and the fragments
// after it), overwritten sizes and cut tails. Each copy is analysed, parsed and probed; nothing
// may crash or read past bounds (the sanitizers watch), and the records keep their limits.
TEST_F(Mp4EntryFfmpeg, DamagedFilesGiveWhatWasFound) {
  // A fixed seed makes every run damage the same bytes, so the round number in a failure message
  // is enough to reproduce it while the fixtures stay the same.
  std::mt19937_64 rng(20261216);
  const std::string scratch = Path("damaged.mp4");
  int parsed = 0;
  for (const std::string name :
       {"hdr.mp4", "vp9.mp4", "avc.mp4", "chapters.mp4", "frag.mp4", "alac.m4a", "pcm_s24le_48000.mov",
        "pcm_s24le_96000.mov", "prores.mov", "dash.mp4", "fragmov.mov"}) {
    std::ifstream in(Path(name), std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 64u);
    // The moov is where the parser looks; aim most of the damage there.
    const std::string_view all(reinterpret_cast<const char*>(original.data()), original.size());
    // Falls back to 0 when there is no match, which spreads the damage over the whole file.
    const size_t moov = all.find("moov") == std::string_view::npos ? 0 : all.find("moov");
    for (int round = 0; round < 25; ++round) {
      std::vector<uint8_t> bytes = original;
      const int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        // One hit in four lands anywhere, the others between the moov and the end of the file.
        const size_t at = rng() % 4 == 0 ? rng() % bytes.size() : moov + rng() % (bytes.size() - moov);
        switch (rng() % 3) {
          case 0:
            bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
          case 1:
            bytes[at] = static_cast<uint8_t>(rng());
            break;
          default:  // a size or count field of four bytes
            // Writes FF FF FF and then 0, 1 or 2. Read as a big-endian size, FF FF FF 02 is
            // 4294967042, close to the 32-bit limit, where careless additions wrap around. The
            // loop stops at the end of the data.
            for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k) bytes[at + k] = k == 3 ? rng() % 3 : 0xFF;
        }
      }
      // One copy in five loses its tail, always less than half of the file, so box sizes point
      // past the end.
      if (rng() % 5 == 0) bytes.resize(bytes.size() - rng() % (bytes.size() / 2));
      // Each round overwrites the same file. The handles opened on it belong to one round, so none
      // outlives its contents.
      dir_->WriteFile("damaged.mp4", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      // The whole analysis too: a copy under the x264 scan's window is read once, however damaged.
      analysisStats stats;
      (void)AnalyzeFileWithOptions(Context::Background(), scratch, {}, &stats);
      EXPECT_LE(stats.bytesRead, bytes.size()) << name << " round " << round;
      auto file = mediaFile::Open(scratch, Context::Background());
      ASSERT_TRUE(file);
      auto info = ParseMP4(*file, static_cast<int64_t>(bytes.size()));
      // Damage must not turn into an error: the outer result has to succeed, and a file with no
      // movie left shows as an empty inner value.
      ASSERT_TRUE(info) << name << " round " << round;
      if (!*info) continue;
      ++parsed;
      for (const MP4Track& t : (*info)->Tracks) {
        EXPECT_LE(t.SampleSizeHead.size(), 128u);
        EXPECT_LE(t.SampleSizeTail.size(), 16u);
        EXPECT_LE(t.chunkOffsetsHead.size(), 128u);
        EXPECT_LE(t.sampleStartsHead.size(), 128u);
        uint64_t read = 0;
        for (const auto& sample : readMP4SampleHead(&*file, 128, t)) read += sample.size();
        // The sizes come from damaged tables, so the total read for a track has to stay under the
        // cap whatever they claim.
        EXPECT_LE(read, kMP4ProbeMaxBytes);
        // The results of these probes are dropped; what counts is that they return on such input.
        probeMP4AC3(&*file, t);
        probeMP4HEVC(&*file, t);
        probeMP4AVC(&*file, t);
        if (t.Kind == "Menu") buildMP4ChapterMenu(&*file, t);
        (void)newMP4StructuredFacts(t.canonicalSeed);
      }
    }
  }
  // There are 11 files with 25 rounds each, 275 copies. Without this floor the test would also
  // pass if nothing parsed and the inner checks never ran.
  EXPECT_GT(parsed, 40);  // most damage still leaves a usable movie
}

// A 4 GiB movie with its moov at the end, as a sparse file: the parse reads the box headers,
// the ftyp and the moov, never the mdat.
TEST_F(Mp4EntryFfmpeg, MoovAfterAFourGibibyteMdatReadsOnlyHeadersAndMoov) {
  std::ifstream in(Path("avc.mp4"), std::ios::binary);
  const std::vector<uint8_t> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string_view all(reinterpret_cast<const char*>(source.data()), source.size());
  // Searches from the back because ffmpeg writes the moov last by default, and the sample data
  // before it could contain the same four letters. From there to the end of the file is then taken
  // as the moov.
  const size_t moovType = all.rfind("moov");
  ASSERT_NE(moovType, std::string_view::npos);
  // The box begins with its size field, four bytes before the type.
  const size_t moovAt = moovType - 4;
  const std::string_view moov = all.substr(moovAt);
  // The ftyp comes first in the file, and its leading four bytes are its big-endian size.
  const std::string_view ftyp =
      all.substr(0, (uint32_t{source[0]} << 24) | (source[1] << 16) | (source[2] << 8) | source[3]);

  // 4 GiB of payload and a 16-byte header, 4294967312 in all. That is past what 32 bits hold, so
  // the box must use the 64-bit size form.
  constexpr uint64_t kMdat = (uint64_t{4} << 30) + 16;
  std::string head(ftyp);
  // One 64-bit value written from the top byte down gives 00 00 00 01 and then the four letters. A
  // size of 1 says that the real size follows the type, which the next loop writes.
  for (const uint64_t v : {uint64_t{1} << 32 | 0x6D646174u}) {  // size field 1, then "mdat"
    for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>(v >> shift));
  }
  for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>(kMdat >> shift));
  const std::filesystem::path path = dir_->WriteFile("large.mp4", head);
  // Extending the file fills it with zeros, which file systems with sparse files do not store, so
  // the 4 GiB take almost no disk space. The end is now exactly the end of the mdat.
  std::filesystem::resize_file(path, ftyp.size() + kMdat);
  {
    // Append mode puts the moov right after the mdat, and the block closes the stream so that the
    // bytes are written before the file is opened for reading. The chunk offsets in the moov still
    // refer to avc.mp4, which does no harm because this test reads no samples.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(moov.data(), static_cast<std::streamsize>(moov.size()));
  }
  auto file = mediaFile::Open(path.string(), Context::Background());
  ASSERT_TRUE(file);
  const int64_t size = *file->Size();
  ASSERT_EQ(static_cast<uint64_t>(size), ftyp.size() + kMdat + moov.size());
  auto info = ParseMP4(*file, size);
  ASSERT_TRUE(info && *info);
  // The video and both audio tracks of avc.mp4.
  EXPECT_EQ((*info)->Tracks.size(), 3u);
  EXPECT_EQ((*info)->Tracks[0].Format, "AVC");
  // Three box headers (the mdat's with its 64-bit size), the ftyp and the moov payloads.
  EXPECT_LE(file->BytesRead(), 8 + ftyp.size() + 16 + moov.size()) << file->BytesRead();
}

// A mov_text track: the timed-text entry, its language, and the cues among its samples (the
// writer puts empty samples between them) as ffprobe counts them.
TEST_F(Mp4EntryFfmpeg, TimedTextTrack) {
  const MP4Info info = Parse("subtitles.mp4");
  // Only the video was mapped from avc.mp4, so the text is track 1.
  ASSERT_EQ(info.Tracks.size(), 2u);
  const MP4Track& t = info.Tracks[1];
  EXPECT_EQ(t.Kind, "Text");
  EXPECT_EQ(t.Format, "Timed Text");
  EXPECT_EQ(t.sampleEntryType, "tx3g");
  EXPECT_EQ(t.LanguageCode, "deu");
  ProcessResult r;
  testing::RunToolOk({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries", "packet=size", "-of", "json",
                      Path("subtitles.mp4")},
                     &r);
  const json doc = json::parse(r.stdout_text);
  uint64_t cues = 0;
  // A timed-text sample starts with a 16-bit text length, so an empty one is 2 bytes long, while
  // the cue "One" takes at least 2 + 3 = 5.
  for (const json& p : doc["packets"]) cues += std::stoi(p["size"].get<std::string>()) > 2 ? 1 : 0;
  EXPECT_EQ(cues, 2u);
  // Compares the parser's own count, taken without reading the samples here, with the one from
  // ffprobe's packets.
  EXPECT_EQ(t.nonEmptySampleCount, cues);
  // ffprobe leaves out the writer's closing empty sample, which the table counts.
  EXPECT_EQ(t.SampleCount, doc["packets"].size() + 1);
}

}  // namespace
}  // namespace pomex::darodirar::analyser

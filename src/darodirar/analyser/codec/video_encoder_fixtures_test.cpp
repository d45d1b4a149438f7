// The fixtures of video_encoder_fixtures.h (a _test file, so it is built into the test program only).
#include "darodirar/analyser/codec/video_encoder_fixtures_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/strings.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::videotest {

using testing::videotest::Bytes;

namespace {

// One encode to run. The codec string also serves as ffmpeg's raw output format name, so it has to
// be one that -f accepts. The args go after the input and therefore apply to the output.
struct EncoderFixtureSpec {
  const char* name;
  const char* codec;
  const char* size;
  int frames;
  std::vector<std::string> args;  // encoder, pixel format and options
};

const std::vector<EncoderFixtureSpec>& encoderFixtureSpecs() {
  // Some sizes are chosen to need cropping: 120 lines are not a multiple of 16, nor 100 lines of
  // 8. The 48-frame entry has a keyframe interval of 12, giving four groups, and switches off
  // scene cuts and adaptive B-frames so that frame types do not depend on the picture content.
  static const std::vector<EncoderFixtureSpec> specs = {
      {"x264 baseline", "h264", "176x120", 4,
       {"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "baseline", "-pix_fmt", "yuv420p"}},
      {"x264 main interlaced", "h264", "176x120", 4,
       {"-c:v", "libx264", "-preset", "ultrafast", "-profile:v", "main", "-pix_fmt", "yuv420p", "-flags", "+ildct+ilme",
        "-x264-params", "interlaced=1:tff=1"}},
      {"x264 high gop", "h264", "64x64", 48,
       {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "12", "-bf", "2", "-x264-params",
        "b-adapt=0:scenecut=0:b-pyramid=none:min-keyint=12"}},
      {"x264 high 10 bit colour", "h264", "160x96", 3,
       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020",
        "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-color_range", "pc"}},
      {"x264 high 4:2:2", "h264", "160x96", 3,
       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv422p10le", "-color_primaries", "bt709",
        "-color_trc", "bt709", "-colorspace", "bt709"}},
      {"x264 high 4:4:4 sar", "h264", "160x96", 3,
       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", "-vf", "setsar=16/11", "-color_primaries",
        "smpte170m", "-color_trc", "smpte170m", "-colorspace", "smpte170m"}},
      {"x264 hrd pic-struct slices", "h264", "176x144", 4,
       {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-b:v", "400k", "-bsf:v",
        "h264_metadata=aud=insert:chroma_sample_loc_type=2", "-x264-params",
        "nal-hrd=cbr:vbv-maxrate=400:vbv-bufsize=800:pic-struct=1:slices=4:force-cfr=1"}},
      {"x265 main", "hevc", "176x100", 3,
       {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error"}},
      {"x265 main10 hdr10", "hevc", "160x96", 3,
       {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
        "log-level=error:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):"
        "max-cll=1000,400:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited:chromaloc=2"}},
      {"x265 4:2:2 10 bit", "hevc", "160x96", 3,
       {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv422p10le", "-x265-params",
        "log-level=error:colorprim=bt709:transfer=arib-std-b67:colormatrix=bt709"}},
      {"x265 4:4:4", "hevc", "160x96", 3,
       {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv444p", "-r", "30000/1001", "-x265-params",
        "log-level=error:range=full"}},
  };
  return specs;
}

// Reads key=value lines, so "width=176" becomes the entry width with the value 176. Lines without
// an equals sign are dropped.
std::map<std::string, std::string> parseFFprobeLines(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const std::string& line : strings::Split(text, "\n")) {
    const strings::CutResult kv = strings::Cut(line, "=");
    // The first value of a key wins: the stream, or the first frame and its first side data.
    if (kv.found) out.emplace(std::string(kv.before), std::string(kv.after));
  }
  return out;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes readFixtureFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Encodes each spec twice, as an elementary stream and as MP4, and loads both files into memory.
// Only the elementary stream is probed.
std::vector<EncoderFixture> makeEncoderFixtures() {
  static testing::TempDir dir;
  std::vector<EncoderFixture> out;
  for (const EncoderFixtureSpec& spec : encoderFixtureSpecs()) {
    EncoderFixture f;
    f.name = spec.name;
    f.codec = spec.codec;
    for (const char* container : {"es", "mp4"}) {
      const bool es = std::string_view(container) == "es";
      // Files are numbered by the fixtures finished so far, so the first spec writes 0.es and
      // 0.mp4.
      const std::filesystem::path path = dir.Join(std::to_string(out.size()) + (es ? ".es" : ".mp4"));
      // Option order matters to ffmpeg: what stands before -i describes the generated input, what
      // follows it the output.
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       std::string("testsrc2=size=") + spec.size + ":rate=25", "-frames:v",
                                       std::to_string(spec.frames)};
      argv.insert(argv.end(), spec.args.begin(), spec.args.end());
      // With hvc1 the parameter sets belong in the sample entry's hvcC, where the
      // configuration-record tests can find them.
      if (std::string_view(spec.codec) == "hevc" && !es) argv.insert(argv.end(), {"-tag:v", "hvc1"});
      // The format is named outright because the .es extension tells ffmpeg nothing. The output
      // path has to come last.
      argv.insert(argv.end(), {"-f", es ? spec.codec : "mp4", path.string()});
      testing::RunToolOk(argv);
      // The check covers the current test's whole result, and one failure discards the fixtures
      // already made. EncoderFixtures then keeps the empty list for the rest of the program.
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return {};
      (es ? f.annexb : f.mp4) = readFixtureFile(path);
      if (es) {
        ProcessResult streams, frames;
        testing::RunToolOk({"ffprobe", "-v", "error", "-show_streams", "-of", "default=nw=1", path.string()}, &streams);
        // The interval ends reading after one packet, which keeps the frame listing to the start
        // of the stream.
        testing::RunToolOk({"ffprobe", "-v", "error", "-show_frames", "-read_intervals", "%+#1", "-of", "default=nw=1",
                            path.string()},
                           &frames);
        f.probe = parseFFprobeLines(streams.stdout_text);
        f.frameProbe = parseFFprobeLines(frames.stdout_text);
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

const std::vector<EncoderFixture>& EncoderFixtures() {
  // A function-local static, so the encoders run once, on the first call, and later callers share
  // the same list.
  static const std::vector<EncoderFixture> fixtures = makeEncoderFixtures();
  return fixtures;
}

// Scans every offset for the four type letters instead of walking the box tree, so nested boxes
// are found without knowing their parents. The result is a view into data, which must outlive it.
std::optional<std::span<const uint8_t>> FindBox(std::span<const uint8_t> data, std::string_view type) {
  // Starts at 4 because the size field sits in the four bytes before the type.
  for (size_t i = 4; i + 4 <= data.size(); ++i) {
    if (std::string_view(reinterpret_cast<const char*>(data.data() + i), 4) != type) continue;
    const size_t size = size_t{data[i - 4]} << 24 | size_t{data[i - 3]} << 16 | size_t{data[i - 2]} << 8 | data[i - 1];
    // The size counts its own 8-byte header, so a box of size 16 has 8 bytes of payload. A size
    // that is too small or runs past the data means the letters matched by chance, and the search
    // goes on. Size values 0 and 1, which have special meanings in MP4, are skipped as well.
    if (size < 8 || size > data.size() - (i - 4)) continue;
    return data.subspan(i + 4, size - 8);
  }
  return std::nullopt;
}

}  // namespace pomex::darodirar::analyser::videotest

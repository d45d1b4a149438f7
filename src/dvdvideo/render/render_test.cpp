/*
 * Exercises the FFmpeg layer at three depths: replies fed from a script, the process runner
 * against small system commands, and one decode by a real ffmpeg. The probe and frame tests queue
 * canned replies in a scriptedRunner, call the code under test and compare whole error messages,
 * so a changed wording fails here just as changed logic does. The argument tests need no runner,
 * because building the list is separate from running it. The last two tests start real processes
 * and so depend on the tools installed on the machine.
 */
#include "dvdvideo/render/render.h"

#include <gtest/gtest.h>

#include <deque>

#include "imaging/png.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::dvdvideo::render {
namespace {

// Answers runs from a script, recording each call.
class scriptedRunner : public Runner {
 public:
  struct reply {
    Output out;
    Error err;
  };
  // Consumed from the front, one per Run, so the order must match the order in which the code
  // under test starts FFmpeg.
  std::deque<reply> replies;
  // Holds argument lists alone; the executable, the output limit and the standard input of a run
  // are not recorded.
  std::vector<std::vector<std::string>> calls;
  std::pair<Output, Error> Run(const Context&, const std::string&, const std::vector<std::string>& args, int64_t,
                               const std::string*) override {
    calls.push_back(args);
    // An extra run comes back as an error, where front() on an empty deque would be undefined
    // behaviour.
    if (replies.empty()) return {Output{}, errors::New("unscripted")};
    reply r = replies.front();
    replies.pop_front();
    return {r.out, r.err};
  }
};

// The comma after -menu_lu and the colon after -pg must not keep the probe from recognising those
// options, since this text has to count as complete.
const std::string kHelp =
    "Demuxer dvdvideo [DVD-Video]:\n"
    "dvdvideo AVOptions:\n"
    "  -menu              <boolean>\n"
    "  -menu_lu,          <int>\n"
    "  -menu_vts          <int>\n"
    "  -pgc               <int>\n"
    "  -pg:               <int>\n";

// Probe asks for the demuxer help first and the version second. Here the version arrives on Stderr
// with Stdout empty, and its second line must not reach the result.
TEST(RenderProbeTest, ReadsOptionsAndVersion) {
  scriptedRunner r;
  r.replies = {{Output{kHelp, ""}, Error()}, {Output{"", "ffmpeg version 7.1\nmore\n"}, Error()}};
  Result<Capability> cap = Probe(Context::Background(), &r, "ffmpeg");
  ASSERT_TRUE(cap) << cap.error().Message();
  EXPECT_TRUE(cap->Available);
  EXPECT_EQ(cap->Version, "ffmpeg version 7.1");
  EXPECT_EQ(cap->Options, RequiredOptions());
  EXPECT_EQ(r.calls[0], (std::vector<std::string>{"-hide_banner", "-h", "demuxer=dvdvideo"}));
}

// Each failure keeps ErrMissingCapability as its base and names the step that failed; the runner's
// own error, such as ErrOutputLimit, does not appear in the message.
TEST(RenderProbeTest, Failures) {
  struct Case {
    const char* name;
    std::deque<scriptedRunner::reply> replies;
    std::string want;
  };
  const std::string w = "FFmpeg lacks required DVD menu capability: ";
  std::string noDvd = kHelp;
  // The second find runs after the first replace, so the chain removes both lower-case
  // occurrences. "[DVD-Video]" stays and must not pass for the demuxer name, and the options stay
  // too, so the name alone can cause the failure.
  noDvd.replace(noDvd.find("dvdvideo"), 8, "xx").replace(noDvd.find("dvdvideo"), 8, "xx");
  // -pgc must not satisfy -pg, nor -menu_lu stand in for -menu_vts, so the probe has to match
  // whole option names.
  std::string missing = "dvdvideo -menu -menu_lu -pgc";
  std::vector<Case> cases = {
      {"help fails", {{Output{}, errors::New("exit 1")}}, w + "demuxer probe"},
      {"options missing", {{Output{missing, ""}, Error()}}, w + "missing -menu_vts, -pg"},
      {"no demuxer word", {{Output{noDvd, ""}, Error()}}, w + "dvdvideo demuxer"},
      {"version fails", {{Output{kHelp, ""}, Error()}, {Output{}, ErrOutputLimit}}, w + "version probe"},
  };
  for (const Case& c : cases) {
    scriptedRunner r;
    r.replies = c.replies;
    Result<Capability> cap = Probe(Context::Background(), &r, "ffmpeg");
    ASSERT_FALSE(cap) << c.name;
    EXPECT_TRUE(errors::Is(cap.error(), ErrMissingCapability)) << c.name;
    EXPECT_EQ(cap.error().Message(), c.want) << c.name;
  }
  EXPECT_EQ(Probe(Context::Background(), nullptr, "ffmpeg").error().Message(), w + "FFmpeg runner unavailable");
  scriptedRunner r;
  // Bare words without the help layout are enough, and the demuxer name matches in mixed case. The
  // 300-byte version line, this time on Stdout, is cut to kMaxVersionBytes, which is 256.
  r.replies = {{Output{"-menu -menu_lu -menu_vts -pgc -pg DVDVideo", ""}, Error()},
               {Output{std::string(300, 'v'), ""}, Error()}};
  Result<Capability> cap = Probe(Context::Background(), &r, "ffmpeg");
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->Version.size(), 256u);
}

TEST(RenderArgsTest, MenuCoordinates) {
  // Title set 0 is accepted, unlike language unit 0 or program 0 below. The exact list also proves
  // that a zero seek adds no -ss and that no filter appears without deinterlacing.
  Result<std::vector<std::string>> args = BuildArgs("/disc/VIDEO_TS", 0, 1, 1, 1, {}, false);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{"-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-f",
                                             "dvdvideo",
                                             "-menu",
                                             "1",
                                             "-menu_vts",
                                             "0",
                                             "-menu_lu",
                                             "1",
                                             "-pgc",
                                             "1",
                                             "-pg",
                                             "1",
                                             "-i",
                                             "/disc/VIDEO_TS",
                                             "-map",
                                             "0:v:0",
                                             "-an",
                                             "-sn",
                                             "-dn",
                                             "-frames:v",
                                             "1",
                                             "-c:v",
                                             "png",
                                             "-f",
                                             "image2pipe",
                                             "pipe:1"}));
  // 2500 ms is written as seconds with six decimals. -ss has to stand before -i, because FFmpeg
  // applies an option to the next file named; after the input it would act on the output instead.
  args = BuildArgs("/d", 2, 1, 3, 1, std::chrono::milliseconds(2500), true);
  ASSERT_TRUE(args);
  auto at = std::find(args->begin(), args->end(), "-ss");
  ASSERT_NE(at, args->end());
  EXPECT_EQ(*(at + 1), "2.500000");
  EXPECT_EQ(*(at + 2), "-i");
  EXPECT_NE(std::find(args->begin(), args->end(), "bwdif=mode=send_frame:parity=auto:deint=all"), args->end());
  // A relative name that looks like a protocol becomes an absolute path.
  args = BuildArgs("concat:a|b", 1, 1, 1, 1, {}, false);
  ASSERT_TRUE(args);
  std::string src = *(std::find(args->begin(), args->end(), "-i") + 1);
  EXPECT_EQ(src.front(), '/');
  // Each row spoils one coordinate and leaves the others at 1, so a row that passes points
  // straight at the range check that was lost.
  for (auto bad : std::vector<std::array<int64_t, 4>>{
           {100, 1, 1, 1}, {1, 0, 1, 1}, {1, 100, 1, 1}, {1, 1, 1000, 1}, {1, 1, 1, 0}, {1, 1, 1, 256}}) {
    EXPECT_EQ(BuildArgs("/d", bad[0], bad[1], bad[2], bad[3], {}, false).error().Message(),
              "FFmpeg DVD menu frame decode failed: invalid menu coordinate");
  }
  // A negative seek is refused under the same message as a bad coordinate.
  EXPECT_EQ(BuildArgs("/d", 1, 1, 1, 1, std::chrono::nanoseconds(-1), false).error().Message(),
            "FFmpeg DVD menu frame decode failed: invalid menu coordinate");
  // Spaces alone count as an empty source.
  EXPECT_EQ(BuildArgs("   ", 1, 1, 1, 1, {}, false).error().Message(),
            "FFmpeg DVD menu frame decode failed: empty source");
  EXPECT_EQ(formatDuration(std::chrono::milliseconds(40)), "0.040000");
}

// Each reply reaches a different check: no bytes, bytes without a PNG header, a valid PNG that is
// too wide, and a failed process. In the last one the runner's error decides, although Stdout
// holds a byte.
TEST(RenderFrameTest, ImageChecks) {
  // One pixel wider than kMaxFrameDimension, at four bytes per pixel.
  Result<std::string> big = imaging::EncodePNG(4097, 1, std::vector<uint8_t>(4097 * 4, 255));
  ASSERT_TRUE(big);
  struct Case {
    std::string stdoutBytes;
    Error err;
    std::string want;
  } cases[] = {
      {"", Error(), "FFmpeg DVD menu frame decode failed: empty image"},
      {"not a png", Error(), "FFmpeg DVD menu frame decode failed: image header"},
      {*big, Error(), "FFmpeg DVD menu frame decode failed: image dimensions"},
      {"x", errors::New("exit status 1"), "FFmpeg DVD menu frame decode failed: process"},
  };
  for (const Case& c : cases) {
    scriptedRunner r;
    r.replies = {{Output{c.stdoutBytes, ""}, c.err}};
    Result<imaging::RGBAImage> img = DecodeFrame(Context::Background(), &r, "ffmpeg", "/d", 1, 1, 1, 1, {}, false);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().Message(), c.want);
  }
  // The limit is inclusive, so a width of exactly 4096 must decode.
  Result<std::string> edge = imaging::EncodePNG(4096, 2, std::vector<uint8_t>(4096 * 2 * 4, 7));
  scriptedRunner r;
  r.replies = {{Output{*edge, ""}, Error()}};
  Result<imaging::RGBAImage> img = DecodeFrame(Context::Background(), &r, "ffmpeg", "/d", 1, 1, 1, 1, {}, false);
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->Width, 4096);
}

TEST(RenderExecTest, OutputLimits) {
  ExecRunner r;
  // A limit of 0 is an error and does not mean unlimited.
  auto [o0, e0] = r.Run(Context::Background(), "head", {"-c", "10", "/dev/zero"}, 0);
  EXPECT_EQ(e0.Message(), "invalid stdout limit 0");
  auto [o1, e1] = r.Run(Context::Background(), "head", {"-c", "100", "/dev/zero"}, 100);
  EXPECT_FALSE(e1) << e1.Message();
  EXPECT_EQ(o1.Stdout.size(), 100u);
  // One byte over the limit yields ErrOutputLimit, yet the first 100 bytes are still returned.
  // Both runs give 100 bytes, so a caller must look at the error to tell a full result from a cut
  // one.
  auto [o2, e2] = r.Run(Context::Background(), "head", {"-c", "101", "/dev/zero"}, 100);
  EXPECT_EQ(e2, ErrOutputLimit);
  EXPECT_EQ(o2.Stdout.size(), 100u);
  // A program that ran and exited non-zero has another message prefix than one that could not be
  // found.
  auto [o3, e3] = r.Run(Context::Background(), "false", {}, 100);
  EXPECT_EQ(e3.Message(), "run FFmpeg: exit status 1");
  auto [o4, e4] = r.Run(Context::Background(), "no-such-program-here", {}, 100);
  EXPECT_TRUE(e4.Message().starts_with("resolve FFmpeg executable: "));
  std::string in = "abc";
  auto [o5, e5] = r.Run(Context::Background(), "cat", {}, 100, &in);
  EXPECT_EQ(o5.Stdout, "abc");
}

TEST(RenderSectorsTest, RealFFmpegDecodesAMenuCell) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  pomex::testing::TempDir dir;
  auto vob = dir.Join("cell.vob");
  // The lavfi source makes 0.4 seconds of plain red, stored as MPEG-2 in a VOB, the kind of
  // program stream that DecodeSectors takes.
  pomex::testing::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=176x120:d=0.4", "-c:v",
                             "mpeg2video", "-f", "vob", "-y", vob.string()});
  std::string sectors = dir.ReadFile("cell.vob");
  ExecRunner runner;
  Result<imaging::RGBAImage> img = DecodeSectors(Context::Background(), &runner, ffmpeg, sectors, true);
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->Width, 176);
  EXPECT_EQ(img->Height, 120);
  // The centre pixel, row 60 and column 88, starts at byte (60 * 176 + 88) * 4 = 42592. The bounds
  // below are loose because lossy coding and colour conversion shift pure red a little.
  const uint8_t* mid = img->RGBA.data() + (60 * 176 + 88) * 4;
  EXPECT_GT(mid[0], 200);
  EXPECT_LT(mid[1], 60);
}

}  // namespace
}  // namespace pomex::dvdvideo::render

/*
 * Checks the FFmpeg command lines, the parsing of FFmpeg's text, the image checks, the capture
 * fallbacks and the seek arithmetic. Most capture and probe tests hand the code a runner that
 * plays back scripted results and records the arguments, so both the outcome and the number of
 * commands can be checked without a child process. A second group runs the real FFmpeg on clips
 * from the shared media fixture and looks at the files it writes. The seek tests at the end are
 * pure arithmetic on made-up probe results. Scripted steps are used up in order, so a script must
 * list one step for each command the capture is expected to run.
 */
#include "services/screenshots/ffmpeg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "base/strings.h"
#include "services/screenshots/fixtures_test.h"
#include "imaging/image_header.h"
#include "testing/temp_dir.h"

namespace pomex::services::screenshots {
namespace {

namespace fs = std::filesystem;
using testfixtures::Media;
using testfixtures::SolidPNG;

// Answers each run with the next scripted step and records the arguments.
class scriptedRunner final : public Runner {
 public:
  using Step = std::function<RunOutcome(const std::vector<std::string>& args)>;
  // The call is recorded before the script is consulted, so a run beyond the script still shows up
  // in calls. Such a run gets exit code 1 and an error instead of crashing on an empty queue, and
  // the code under test sees it as one more failed command.
  RunOutcome Run(const Context&, const std::string& exe, const std::vector<std::string>& args,
                 const std::string& dir) override {
    calls.push_back(args);
    exes.push_back(exe);
    dirs.push_back(dir);
    if (steps.empty()) return {{"", "no step", 1}, errors::New("exit status 1")};
    // The step is copied out first because pop_front destroys the element that front refers to.
    Step s = steps.front();
    steps.pop_front();
    return s(args);
  }
  // Consumed from the front. A test may assign a new script between captures, but calls keeps
  // growing across them.
  std::deque<Step> steps;
  std::vector<std::vector<std::string>> calls;
  // Filled together with calls, so the same index in all three vectors belongs to the same run.
  std::vector<std::string> exes, dirs;
};

// A step that writes these bytes at the output path (the last argument) and exits 0.
scriptedRunner::Step writes(std::string bytes) {
  // The bytes are captured by value because the step runs long after this function has returned.
  // It fits file captures only, whose last argument is the output path; the preview and probe
  // commands end in "-".
  return [bytes](const std::vector<std::string>& args) {
    testfixtures::WriteBytes(args.back(), bytes);
    return RunOutcome{{"", "", 0}, Error()};
  };
}
// Nothing is written to disk, so the code under test has only the exit code, the error and the
// stderr text to go by.
scriptedRunner::Step fails(std::string stderrText) {
  return [stderrText](const std::vector<std::string>&) {
    return RunOutcome{{"", stderrText, 1}, errors::New("exit status 1")};
  };
}

bool contains(const std::vector<std::string>& args, std::string_view v) {
  return std::find(args.begin(), args.end(), v) != args.end();
}
// Returns the value after the first "-vf", or an empty string when there is none. The bound i + 1
// keeps a trailing "-vf" without a value from being read past the end.
std::string filterOf(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-vf") return args[i + 1];
  }
  return "";
}

// The time has four decimals so that the rounding to milliseconds shows: 12.3456 becomes "12.346".
// The rate of 24 gives round frame numbers in the label tests, for example 10 s is frame 240.
// Fields not set here keep their zero defaults.
captureOptions baseOptions(const fs::path& out) {
  captureOptions o;
  o.InputPath = "/media/in.mkv";
  o.OutputPath = out.string();
  o.TimestampSeconds = 12.3456;
  o.FrameRate = 24;
  return o;
}

TEST(FFmpegArgsTest, FileCaptureSeeksBeforeTheInputAndEndsWithTheOutput) {
  captureOptions o = baseOptions("/out/a.png");
  o.Compression = 0;
  // The order matters as much as the content: "-ss" ahead of "-i" makes it an input seek, and the
  // output path must come last. The whole vector is compared, so an argument that is added or
  // moved fails here.
  std::vector<std::string> want = {"-hide_banner", "-y",           "-loglevel",          "error",     "-ss",
                                   "12.346",       "-i",           "/media/in.mkv",      "-frames:v", "1",
                                   "-vf",          "format=rgb24", "-compression_level", "6",         "-pred",
                                   "mixed",        "/out/a.png"};
  EXPECT_EQ(buildFFmpegArgs(false, o), want);
  o.Compression = 9;
  // Index 13 is the value after "-compression_level" in the list above, so it shifts if an
  // argument is inserted before it.
  EXPECT_EQ(buildFFmpegArgs(false, o)[13], "9");
  // Any level below 1 is expected to give the default of 6, not just the unset 0.
  o.Compression = -4;
  EXPECT_EQ(buildFFmpegArgs(false, o)[13], "6");
}

TEST(FFmpegArgsTest, FilterChains) {
  struct Case {
    const char* name;
    bool libplacebo;
    std::function<void(captureOptions&)> set;
    std::string want;
  };
  // Filters run in the order they are joined, and format=rgb24 closes each chain, so the PNG
  // encoder gets RGB. Scaling comes before it.
  const std::vector<Case> cases = {
      {"plain", false, [](captureOptions&) {}, "format=rgb24"},
      {"software tonemap with defaults", false,
       [](captureOptions& o) {
         o.Tonemap = true;
         o.Desat = 10;
       },
       "zscale=transfer=linear,tonemap=tonemap=mobius:desat=10.00,zscale=transfer=bt709,format=rgb24"},
      {"algorithm trimmed", false,
       [](captureOptions& o) {
         // The spaces must not reach the filter string. Desat is printed with two decimals, so 0.5
         // becomes 0.50.
         o.Tonemap = true;
         o.TonemapAlgorithm = " hable ";
         o.Desat = 0.5;
       },
       "zscale=transfer=linear,tonemap=tonemap=hable:desat=0.50,zscale=transfer=bt709,format=rgb24"},
      // libplacebo of 5.1 needs Vulkan frames on both sides.
      {"libplacebo", true, [](captureOptions& o) { o.Tonemap = true; },
       "hwupload,libplacebo=tonemapping=hable:colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv:"
       "format=yuv420p,hwdownload,format=yuv420p,format=rgb24"},
      {"anamorphic NTSC", false,
       [](captureOptions& o) {
         // Only the height is stretched: 480 * 1.125 = 540, while the width stays at 720.
         o.Width = 720;
         o.Height = 480;
         o.WidthScale = 1;
         o.HeightScale = 1.125;
       },
       "scale=720:540,format=rgb24"},
      {"anamorphic PAL", false,
       [](captureOptions& o) {
         // 720 * 1.4222 is 1023.98, which is rounded to the even number 1024.
         o.Width = 720;
         o.Height = 576;
         o.WidthScale = 1.4222;
         o.HeightScale = 1;
       },
       "scale=1024:576,format=rgb24"},
      {"zero factor counts as one", false,
       [](captureOptions& o) {
         // With the zero read as 1 neither side changes, so no scale filter is emitted;
         // multiplying by the zero would ask for a width of 0.
         o.Width = 720;
         o.Height = 480;
         o.WidthScale = 0;
         o.HeightScale = 1;
       },
       "format=rgb24"},
  };
  for (const Case& c : cases) {
    captureOptions o = baseOptions("/o.png");
    c.set(o);
    EXPECT_EQ(buildFilterChain(c.libplacebo, o), c.want) << c.name;
  }
}

TEST(FFmpegArgsTest, LibplaceboRunNamesTheVulkanDeviceForTheUpload) {
  captureOptions o = baseOptions("/o.png");
  o.Tonemap = true;
  std::vector<std::string> args = buildFFmpegArgs(true, o);
  // Each option is followed directly by its value, so the checks step on from this position. The
  // name given when the device is created must be the one the filter option refers to, or the
  // upload finds no device.
  auto at = std::find(args.begin(), args.end(), "-init_hw_device");
  ASSERT_NE(at, args.end());
  EXPECT_EQ(*(at + 1), "vulkan=pomexvk");
  EXPECT_EQ(*(at + 2), "-filter_hw_device");
  EXPECT_EQ(*(at + 3), "pomexvk");
  EXPECT_FALSE(contains(buildFFmpegArgs(false, o), "-init_hw_device"));
}

TEST(FFmpegArgsTest, RoundToEven) {
  // The result is the nearest even number: 2.5 is closer to 2 and 3.5 closer to 4. 3.0 lies
  // equally far from both and goes up to 4.
  const std::vector<std::pair<double, int64_t>> cases = {{2.5, 2}, {3.5, 4}, {3.0, 4}, {4.0, 4}, {539.9, 540}};
  for (auto [in, want] : cases) EXPECT_EQ(roundToEven(in), want) << in;
}

TEST(FFmpegArgsTest, OverlayLabels) {
  // 2160 lines are twice the reference height of 1080, so the default text size of 18 becomes 36
  // and the margin of 10 becomes 20. The lines then sit 39 apart, at 20, 59 and 98. The frame
  // number is 10 s * 24 = 240. The colon is escaped because it separates options inside a filter.
  captureOptions o = baseOptions("/o.png");
  o.FrameOverlay = true;
  o.Resolution = "2160p";
  o.Tonemap = true;
  o.PlanTimestampSeconds = 10;
  std::vector<std::string> f = overlayFilters(o);
  // The size is asserted before indexing. The third label is there only because the tonemap is on.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], "drawtext=text='Frame Number\\: 240':fontcolor=white:fontsize=36:x=20:y=20:box=1:boxcolor=black@0.5");
  EXPECT_EQ(f[1],
            "drawtext=text='Frame Type\\: Unknown':fontcolor=white:fontsize=36:x=20:y=59:box=1:boxcolor=black@0.5");
  EXPECT_EQ(f[2], "drawtext=text='Tonemapped HDR':fontcolor=white:fontsize=36:x=20:y=98:box=1:boxcolor=black@0.5");

  // 1080 lines, no tonemap, a blank resolution: the reference height; a probed type as given.
  o.Resolution = "";
  // Without a tonemap the third label goes away. At scale 1 the size is 18, the margin is 10 and
  // the second line sits at 29.
  o.Tonemap = false;
  o.OverlayTextSize = 0;
  o.FrameInfo.FrameType = "I";
  f = overlayFilters(o);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(strings::Contains(f[1], "Frame Type\\: I':fontcolor=white:fontsize=18:x=10:y=29")) << f[1];

  // The plan's frame wins over FFmpeg's own clock, which an input seek sets to 0 and a DVD part
  // restarts.
  o.PlanFrame = 4321;
  // The three sources now give different numbers: the planned frame 4321, the planned time 10 * 24
  // = 240 and the probe 3 * 24 = 72. The label therefore shows which one was used.
  o.FrameInfo.PTSTime = 3.0;
  EXPECT_TRUE(strings::Contains(overlayFilters(o)[0], "Frame Number\\: 4321'"));
  // With no planned frame and no planned time, the seek position is used: 2.5 * 24 = 60. The probe
  // time is still 3.0 and would give 72, so it ranks below the seek position.
  o.PlanFrame = 0;
  o.PlanTimestampSeconds = 0;
  o.TimestampSeconds = 2.5;
  EXPECT_TRUE(strings::Contains(overlayFilters(o)[0], "Frame Number\\: 60'"));
}

TEST(FFmpegArgsTest, PreviewArgs) {
  // Time 0 is a valid request and is printed with three decimals. Audio, subtitle and data streams
  // are switched off, and the PNG goes to stdout through "-", so there is no output path and no
  // "-y".
  std::vector<std::string> want = {"-hide_banner", "-loglevel", "error",  "-hwaccel",     "auto", "-ss",
                                   "0.000",        "-i",        "/v.mkv", "-an",          "-sn",  "-dn",
                                   "-frames:v",    "1",         "-vf",    "format=rgb24", "-f",   "image2pipe",
                                   "-vcodec",      "png",       "-"};
  EXPECT_EQ(buildFFmpegPreviewArgs("/v.mkv", 0), want);
}

TEST(FFmpegParseTest, ShowInfoOfFFmpeg51AndOlder) {
  // What FFmpeg 5.1 prints: "i:P" is the field order, "type:B" the picture type.
  std::string v51 =
      "[Parsed_showinfo_0 @ 0x55] n:   0 pts:      0 pts_time:0       pos:    28192 fmt:yuv420p10le sar:1/1 "
      "s:320x180 i:P iskey:0 type:B checksum:2D1111E5";
  // The line carries both "i:P" and "type:B", so a parser that took the wrong field would answer
  // P.
  frameInfoResult r = parseShowInfo(v51);
  EXPECT_EQ(r.FrameType, "B");
  EXPECT_EQ(r.PTSTime, 0);
  // Here the type is named pict_type, and the value must come from pts_time rather than from the
  // raw pts of 9000.
  r = parseShowInfo("n: 3 pts: 9000 pts_time:4.5 pict_type:I");
  EXPECT_EQ(r.FrameType, "I");
  EXPECT_DOUBLE_EQ(r.PTSTime, 4.5);
  // Text without the fields is no error: it gives an empty type and time 0. A time of 0 alone
  // therefore does not tell a missing probe from a real zero.
  r = parseShowInfo("nothing here");
  EXPECT_EQ(r.FrameType, "");
  EXPECT_EQ(r.PTSTime, 0);
}

TEST(FFmpegParseTest, NumbersAndClocks) {
  // The number must start the text after leading blanks: "fps 24" gives 0. Commas are dropped, an
  // exponent is read, and trailing text ends the number. Hexadecimal is not understood, so "0x10"
  // stops after the 0.
  const std::vector<std::pair<std::string, double>> floats = {
      {"1,234.5 fps", 1234.5}, {"  23.976", 23.976}, {"fps 24", 0}, {"", 0}, {"-2e1 x", -20}, {"0x10", 0}};
  for (const auto& [in, want] : floats) EXPECT_DOUBLE_EQ(parseFloat(in), want) << in;
  // 01:02:03.5 is 3600 + 120 + 3.5 = 3723.5. An empty field is skipped rather than counted as
  // zero: "1::30" is 60 + 30 = 90, not 3630.
  const std::vector<std::pair<std::string, double>> clocks = {
      {"01:02:03.5", 3723.5}, {"2:30", 150}, {"45.5", 45.5}, {"  ", 0}, {"1::30", 90}, {"01:02:03.50", 3723.5}};
  for (const auto& [in, want] : clocks) EXPECT_DOUBLE_EQ(parseDurationSeconds(in), want) << in;
  // All digits in the text are joined, wherever they stand, so "7x2" gives 72. Text without digits
  // gives 0.
  const std::vector<std::pair<std::string, int64_t>> digits = {
      {"1080p", 1080}, {" 2160i ", 2160}, {"SD", 0}, {"7x2", 72}};
  for (const auto& [in, want] : digits) EXPECT_EQ(digitsOnly(in), want) << in;
}

TEST(FFmpegParseTest, ReasonTextIsCutAndRedacted) {
  CommandResult r;
  // The marker is added after the cut, so the returned text is longer than the limit by the
  // marker's length.
  r.Stderr = std::string(3000, 'z');
  std::string reason = ffmpegResultPreview(r, Error());
  EXPECT_EQ(reason.size(), 2048u + std::string_view("...[truncated]").size());
  EXPECT_TRUE(strings::HasSuffix(reason, "...[truncated]"));
  // A blank stderr counts as no reason. The error's message is then preferred, and the exit code
  // is used only when there is no error either.
  r.Stderr = "  ";
  r.ExitCode = 3;
  EXPECT_EQ(ffmpegResultPreview(r, Error()), "exit_code=3");
  EXPECT_EQ(ffmpegResultPreview(r, errors::New("boom")), "boom");
  r.Stderr = "failed https://host/x?api_key=0123456789abcdef0123456789abcdef";
  EXPECT_FALSE(strings::Contains(ffmpegResultPreview(r, Error()), "0123456789abcdef0123456789abcdef"));
}

TEST(ImageCheckTest, BlackThresholdIsFourOf255) {
  struct Case {
    const char* name;
    std::string png;
    bool black;
  };
  // The limit is inclusive: a channel at 4 is still black, one at 5 is not, and a single channel
  // or pixel is enough. Alpha is applied first, so 7 at alpha 128 is 7 * 128 / 255 = 3.5 and
  // black, while 9 gives 4.5 and passes.
  const std::vector<Case> cases = {
      {"all zero", SolidPNG(8, 8, 0, 0, 0), true},
      {"all at four", SolidPNG(8, 8, 4, 4, 4), true},
      {"one channel at five", SolidPNG(8, 8, 0, 5, 0), false},
      {"fully transparent white", SolidPNG(8, 8, 255, 255, 255, 0), true},
      // Half alpha premultiplies 7 down to 3.5 (on the 8-bit scale).
      {"half-transparent seven", SolidPNG(8, 8, 7, 7, 7, 128), true},
      {"half-transparent nine", SolidPNG(8, 8, 9, 9, 9, 128), false},
      {"one bright pixel in the last row",
       testfixtures::EncodePNG(8, 8,
                               [](int x, int y, uint8_t* p) {
                                 // The bright pixel is the last one in the file, so the scan has
                                 // to reach the end before it may answer black.
                                 p[0] = p[1] = p[2] = (x == 7 && y == 7) ? 5 : 1;
                                 p[3] = 255;
                               }),
       false},
  };
  for (const Case& c : cases) {
    Result<bool> black = imagePayloadIsBlack(c.png);
    // This asserts that the image could be decoded, not that it is black; the answer itself is
    // read with the dereference on the next line.
    ASSERT_TRUE(black) << c.name;
    EXPECT_EQ(*black, c.black) << c.name;
    Status st = validateImagePayload(c.png);
    EXPECT_EQ(!st && errors::Is(st.error(), ErrBlackImage), c.black) << c.name;
  }
}

// Grey and palette files go through the same RGBA rows.
TEST(ImageCheckTest, GreyImagesUseTheSameThreshold) {
  // One byte per pixel: 256 values fill the 16 by 16 image.
  auto grey = [](uint8_t v) {
    return testfixtures::EncodeRawPNG(16, 16, PNG_FORMAT_GRAY, std::vector<uint8_t>(256, v));
  };
  EXPECT_EQ(imagePayloadIsBlack(grey(4)).value(), true);
  EXPECT_EQ(imagePayloadIsBlack(grey(5)).value(), false);
}

// Adam7 files deliver their rows in passes and are read whole.
TEST(ImageCheckTest, InterlacedImages) {
  // Encodes a 16 by 16 RGB file with libpng directly, filled with v except for the first channel
  // of one pixel, so that the place of the bright value decides in which pass it arrives.
  auto interlaced = [](uint8_t v, int brightX, int brightY, uint8_t bright) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, 16, 16, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<uint8_t> pixels(16 * 16 * 3, v);
    // Three bytes per pixel and 16 pixels per row; only red is changed.
    pixels[(size_t(brightY) * 16 + size_t(brightX)) * 3] = bright;
    std::vector<png_bytep> rows(16);
    // The row pointers refer into pixels, which must not be resized or destroyed until the image
    // is written.
    for (size_t y = 0; y < 16; ++y) rows[y] = &pixels[y * 16 * 3];
    png_write_info(png, info);
    // png_write_image makes all seven Adam7 passes itself from the full set of rows.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  };
  // Pixel (0, 0) belongs to the first pass. Pixels on odd rows, such as (15, 15) and (7, 9),
  // arrive in the last one, so a check that stopped early would miss the 5. The 4 in the third
  // case is at the limit and stays black.
  EXPECT_EQ(imagePayloadIsBlack(interlaced(2, 0, 0, 200)).value(), false);
  EXPECT_EQ(imagePayloadIsBlack(interlaced(2, 15, 15, 5)).value(), false);
  EXPECT_EQ(imagePayloadIsBlack(interlaced(2, 7, 9, 4)).value(), true);
}

TEST(ImageCheckTest, PayloadErrors) {
  // An empty payload has its own error, apart from bytes that cannot be decoded, so callers can
  // tell the two with errors::Is.
  Status st = validateImagePayload("");
  ASSERT_FALSE(st);
  EXPECT_TRUE(errors::Is(st.error(), ErrNoImage));
  st = validateImagePayload("\xff\xd8\xff\xe0 not a png");
  ASSERT_FALSE(st);
  EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "screenshots: decode ffmpeg image: decode image payload: "))
      << st.error().Message();
  // The PNG signature and the IHDR chunk take 8 + 25 = 33 bytes, so 40 bytes keep a complete
  // header but no whole pixel data. A readable header alone must not pass.
  std::string truncated = SolidPNG(16, 16, 200, 0, 0).substr(0, 40);
  EXPECT_FALSE(validateImagePayload(truncated));
}

TEST(ImageCheckTest, CaptureOutputChecksDeleteOnlyRejectedImages) {
  pomex::testing::TempDir dir;
  // Missing, empty and folder outputs are "no image" and stay as they are.
  EXPECT_TRUE(errors::Is(validateCaptureOutput(dir.Join("none.png")).error(), ErrNoImage));
  // An empty file is reported the same way as a missing one, and the check must leave it on disk.
  fs::path empty = dir.WriteFile("empty.png", "");
  EXPECT_TRUE(errors::Is(validateCaptureOutput(empty).error(), ErrNoImage));
  EXPECT_TRUE(fs::exists(empty));
  fs::create_directory(dir.Join("d.png"));
  EXPECT_TRUE(errors::Is(validateCaptureOutput(dir.Join("d.png")).error(), ErrNoImage));
  // Black and undecodable files are removed.
  fs::path black = dir.WriteFile("black.png", SolidPNG(4, 4, 0, 0, 0));
  EXPECT_TRUE(errors::Is(validateCaptureOutput(black).error(), ErrBlackImage));
  EXPECT_FALSE(fs::exists(black));
  // Four bytes are enough to get past the empty check, so this file reaches the decoder, fails
  // there and is deleted.
  fs::path junk = dir.WriteFile("junk.png", "junk");
  EXPECT_FALSE(validateCaptureOutput(junk));
  EXPECT_FALSE(fs::exists(junk));
  // Grey 9 is above the limit of 4, so the file passes and must survive its own check.
  fs::path good = dir.WriteFile("good.png", SolidPNG(4, 4, 9, 9, 9));
  EXPECT_TRUE(validateCaptureOutput(good));
  EXPECT_TRUE(fs::exists(good));
}

TEST(ImageCheckTest, HeaderSizes) {
  auto png = imaging::ImageConfig(SolidPNG(33, 17, 1, 2, 3));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->Width, 33);
  EXPECT_EQ(png->Height, 17);
  // GIF stores sizes with the low byte first: 40 01 is 0x0140 = 320 and b4 00 is 180. The explicit
  // length of 4 keeps the zero byte, which would otherwise end the literal.
  std::string gif = std::string("GIF89a") + std::string("\x40\x01\xb4\x00", 4) + std::string(8, '\0');
  auto g = imaging::ImageConfig(gif);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Width, 320);
  EXPECT_EQ(g->Height, 180);
  // SOI, an APP0 segment, then SOF0 with height 0x01E0 and width 0x0280.
  std::string jpeg("\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x01\xe0\x02\x80\x03", 18);
  // JPEG stores the high byte first and the height ahead of the width, so 02 80 is 640. The reader
  // also has to step over the APP0 segment by its length to find the size.
  auto j = imaging::ImageConfig(jpeg);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->Width, 640);
  EXPECT_EQ(j->Height, 480);
  EXPECT_FALSE(imaging::ImageConfig("plain text"));
}

TEST(CaptureFrameTest, LibplaceboRetriesOnceThenFallsBackToSoftware) {
  pomex::testing::TempDir dir;
  scriptedRunner runner;
  // One step per expected command: two attempts on the GPU chain, then the software chain, which
  // succeeds.
  runner.steps = {fails("vulkan: no device"), fails("vulkan: no device"), writes(SolidPNG(8, 8, 90, 90, 90))};
  captureOptions o = baseOptions(dir.Join("a.png"));
  o.UseLibplacebo = true;
  o.Tonemap = true;
  Result<captureOutcome> r = captureFrame(Context::Background(), runner, "/usr/bin/ffmpeg", nullptr, o);
  ASSERT_TRUE(r) << r.error().Message();
  // The result describes the attempt that produced the image, not the one asked for: software, yet
  // still tonemapped.
  EXPECT_FALSE(r->UsedLibplacebo);
  EXPECT_TRUE(r->Tonemapped);
  ASSERT_EQ(runner.calls.size(), 3u);
  EXPECT_TRUE(contains(runner.calls[0], "-init_hw_device"));
  EXPECT_TRUE(strings::Contains(filterOf(runner.calls[1]), "libplacebo="));
  EXPECT_FALSE(contains(runner.calls[2], "-init_hw_device"));
  EXPECT_TRUE(strings::Contains(filterOf(runner.calls[2]), "tonemap=tonemap=mobius"));
  // Every command runs in our working folder, never a given one.
  for (const auto& d : runner.dirs) EXPECT_EQ(d, "");
}

TEST(CaptureFrameTest, ModesAndOutcomes) {
  // The field runs is the number of commands the capture may start, and firstFilterHas shows which
  // chain it began with. Without them, a case that succeeded after needless attempts would look
  // the same as a direct success.
  struct Case {
    const char* name;
    bool libplacebo, tonemap, overlay;
    std::vector<scriptedRunner::Step> steps;
    bool ok;
    bool usedPlacebo;
    bool tonemapped;
    size_t runs;
    std::string firstFilterHas;
  };
  const std::string good = SolidPNG(8, 8, 90, 90, 90);
  const std::string black = SolidPNG(8, 8, 3, 3, 3);
  // The longest path is four commands: libplacebo twice, the software tonemap once, then a plain
  // capture. Each case enters at the step its options allow and stops at the first image that
  // passes. The last step reports Tonemapped as false, since the frame was taken without one.
  const std::vector<Case> cases = {
      {"libplacebo first try", true, true, false, {writes(good)}, true, true, true, 1, "libplacebo="},
      {"libplacebo on the retry", true, true, false, {fails("x"), writes(good)}, true, true, true, 2, "libplacebo="},
      // A black frame counts as a failed attempt and leads to the retry and the fallback.
      {"black libplacebo frames",
       true,
       true,
       false,
       {writes(black), writes(black), writes(good)},
       true,
       false,
       true,
       3,
       "libplacebo="},
      {"overlay forces software", true, true, true, {writes(good)}, true, false, true, 1, "zscale=transfer=linear"},
      {"no tonemap, no libplacebo", true, false, false, {writes(good)}, true, false, false, 1, "format=rgb24"},
      // The software tonemap fails on streams without colour tags: the frame is taken as it is.
      {"untagged HDR",
       false,
       true,
       false,
       {fails("code 3074: no path between colorspaces"), writes(good)},
       true,
       false,
       false,
       2,
       "tonemap=tonemap"},
      {"all four fail",
       true,
       true,
       false,
       {fails("a"), fails("b"), fails("c"), fails("last words")},
       false,
       false,
       false,
       4,
       "libplacebo="},
      // A refused image is not a tonemap failure: no untonemapped attempt.
      {"software black frame", false, true, false, {writes(black)}, false, false, false, 1, "tonemap=tonemap"},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder and runner, so an image or a recorded call left by one case
    // cannot satisfy the next.
    pomex::testing::TempDir dir;
    scriptedRunner runner;
    runner.steps.assign(c.steps.begin(), c.steps.end());
    captureOptions o = baseOptions(dir.Join("a.png"));
    o.UseLibplacebo = c.libplacebo;
    o.Tonemap = c.tonemap;
    o.FrameOverlay = c.overlay;
    Result<captureOutcome> r = captureFrame(Context::Background(), runner, "/usr/bin/ffmpeg", nullptr, o);
    EXPECT_EQ(bool(r), c.ok) << c.name << (r ? "" : ": " + r.error().Message());
    if (r) {
      EXPECT_EQ(r->UsedLibplacebo, c.usedPlacebo) << c.name;
      EXPECT_EQ(r->Tonemapped, c.tonemapped) << c.name;
    }
    // A command beyond the script fails but is still counted, so an unexpected retry is caught
    // here even when the final outcome matches.
    EXPECT_EQ(runner.calls.size(), c.runs) << c.name;
    ASSERT_FALSE(runner.calls.empty()) << c.name;
    EXPECT_TRUE(strings::Contains(filterOf(runner.calls[0]), c.firstFilterHas))
        << c.name << ": " << filterOf(runner.calls[0]);
    // The second command must have dropped the tonemap altogether rather than tried another
    // algorithm.
    if (std::string_view(c.name) == "untagged HDR") {
      EXPECT_EQ(filterOf(runner.calls[1]), "format=rgb24") << c.name;
    }
  }
}

TEST(CaptureFrameTest, FailureMessages) {
  scriptedRunner runner;
  captureOptions o = baseOptions("/x/a.png");
  // A path of blanks counts as missing.
  o.InputPath = "  ";
  auto r = captureFrame(Context::Background(), runner, "ffmpeg", nullptr, o);
  EXPECT_EQ(r.error().Message(), "screenshots: input path required");
  o = baseOptions("");
  r = captureFrame(Context::Background(), runner, "ffmpeg", nullptr, o);
  EXPECT_EQ(r.error().Message(), "screenshots: output path required");
  // Both refusals must come before any command is started.
  EXPECT_TRUE(runner.calls.empty());

  // Without a tonemap there is nothing to fall back to, so one step is enough. The message takes
  // the trimmed stderr text in preference to the "exit status 1" of the error.
  runner.steps = {fails("  Invalid data found when processing input \n")};
  r = captureFrame(Context::Background(), runner, "ffmpeg", nullptr, baseOptions("/x/a.png"));
  EXPECT_EQ(r.error().Message(), "screenshots: ffmpeg capture failed: Invalid data found when processing input");
}

TEST(PreviewTest, PreviewRuns) {
  scriptedRunner runner;
  // The preview reads its image from stdout, so these steps return the bytes instead of writing a
  // file.
  auto ok = [](std::string out) {
    return [out](const std::vector<std::string>&) { return RunOutcome{{out, "", 0}, Error()}; };
  };
  runner.steps = {ok(SolidPNG(4, 4, 50, 50, 50))};
  Result<std::string> r = captureFrameBytes(Context::Background(), runner, "ffmpeg", "/in.mkv", 0, nullptr);
  ASSERT_TRUE(r);
  EXPECT_TRUE(imaging::ImageConfig(*r));

  // Zero was accepted above; the smallest negative time is refused. The script is used up by now,
  // so if a command were started, the message would be a different one.
  r = captureFrameBytes(Context::Background(), runner, "ffmpeg", "/in.mkv", -0.001, nullptr);
  EXPECT_EQ(r.error().Message(), "screenshots: timestamp required");
  // Exit code 0 is not enough: the payload is checked as well, and an empty or black one turns a
  // successful run into a failure.
  runner.steps = {ok("")};
  r = captureFrameBytes(Context::Background(), runner, "ffmpeg", "/in.mkv", 1, nullptr);
  EXPECT_EQ(r.error().Message(), "screenshots: ffmpeg preview failed: ffmpeg produced no image");
  runner.steps = {ok(SolidPNG(4, 4, 0, 0, 0))};
  r = captureFrameBytes(Context::Background(), runner, "ffmpeg", "/in.mkv", 1, nullptr);
  EXPECT_EQ(r.error().Message(), "screenshots: ffmpeg preview failed: ffmpeg produced black image");
}

TEST(ProbeTest, DurationProbeAnswers) {
  struct Case {
    std::string stderrText;
    int exit;
    std::string wantErr;
    double want;
  };
  // Three ways to fail have separate messages: no time in the Duration line, a time of zero, and a
  // failed command, which passes on its stderr text.
  const std::vector<Case> cases = {
      {"  Duration: 01:02:03.50, start: 0.000000, bitrate: 1 kb/s", 0, "", 3723.5},
      {"  Duration: N/A, bitrate: N/A", 0, "screenshots: ffmpeg duration unavailable", 0},
      {"  Duration: 00:00:00.00, start", 0, "screenshots: ffmpeg duration invalid", 0},
      {"no such file", 1, "screenshots: ffmpeg duration probe failed: no such file", 0},
  };
  for (const Case& c : cases) {
    scriptedRunner runner;
    runner.steps = {[c](const std::vector<std::string>&) {
      return RunOutcome{{"", c.stderrText, c.exit}, c.exit ? errors::New("exit status 1") : Error()};
    }};
    Result<double> d = probeVideoDuration(Context::Background(), runner, "ffmpeg", "/in.vob");
    if (c.wantErr.empty()) {
      ASSERT_TRUE(d) << d.error().Message();
      EXPECT_DOUBLE_EQ(*d, c.want);
      // The Duration line is printed at the info log level, so "error" would hide it. "-t 0" with
      // the null output keeps FFmpeg from working through the whole file.
      std::vector<std::string> want = {"-hide_banner", "-loglevel", "info", "-i", "/in.vob", "-map",
                                       "0:v:0",        "-t",        "0",    "-f", "null",    "-"};
      EXPECT_EQ(runner.calls[0], want);
    } else {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error().Message(), c.wantErr);
    }
  }
  // This runner has no script, so the expected message can only come from the check on the path,
  // before any run.
  scriptedRunner none;
  EXPECT_EQ(probeVideoDuration(Context::Background(), none, "ffmpeg", " ").error().Message(),
            "screenshots: duration probe input path required");
}

TEST(RunnerTest, MissingExecutableAndExitCodes) {
  commandRunner runner;
  // When the program cannot be started there is no exit status to report; the outcome then carries
  // exit code 1 together with the error.
  RunOutcome r = runner.Run(Context::Background(), "/nonexistent/ffmpeg", {"-version"}, "");
  EXPECT_EQ(r.Result.ExitCode, 1);
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(strings::HasPrefix(r.Err.Message(), "screenshots: run ffmpeg command: ")) << r.Err.Message();
  // A shell stands in for FFmpeg to show that the two streams are kept apart and that the child's
  // own exit code comes through.
  r = runner.Run(Context::Background(), "/bin/sh", {"-c", "echo out; echo err >&2; exit 7"}, "");
  EXPECT_EQ(r.Result.ExitCode, 7);
  EXPECT_EQ(r.Result.Stdout, "out\n");
  EXPECT_EQ(r.Result.Stderr, "err\n");
  EXPECT_EQ(r.Err.Message(), "screenshots: run ffmpeg command: exit status 7");
  pomex::testing::TempDir dir;
  // The folder argument becomes the child's working folder. The comparison uses the canonical
  // path, since the temporary folder may be reached through a symbolic link.
  r = runner.Run(Context::Background(), "/bin/sh", {"-c", "pwd"}, dir.Path().string());
  EXPECT_EQ(r.Result.Stdout, fs::canonical(dir.Path()).string() + "\n");
}

// A file named ffmpeg in the working folder (or bin/ffmpeg/...) is never run.
TEST(ResolveTest, OnlyPathAndTheConfiguredFile) {
  pomex::testing::TempDir dir;
  // The file is executable on purpose, so that only the lookup rule keeps it from being chosen.
  fs::path planted = dir.WriteFile("ffmpeg", "#!/bin/sh\necho planted\n", 0755);
  dir.WriteFile("bin/ffmpeg/windows/ffmpeg.exe", "planted", 0755);
  fs::path old = fs::current_path();
  fs::current_path(dir.Path());
  Result<std::string> found = ResolveFFmpegExecutable();
  // A relative configured name would be looked up in the working folder: refused.
  Result<std::string> relative = ResolveFFmpegExecutableWith("./ffmpeg");
  // The working folder belongs to the whole process, so it is put back before the first ASSERT; a
  // failed ASSERT returns at once and would leave later tests in the temporary folder. The first
  // lookup needs an FFmpeg on the machine's PATH.
  fs::current_path(old);
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->front(), '/');
  EXPECT_NE(fs::path(*found).parent_path(), dir.Path());
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().Message(), "screenshots: ffmpeg not found");

  // The same file is accepted once it is named by its absolute path, and blanks around the name
  // are trimmed.
  Result<std::string> configured = ResolveFFmpegExecutableWith(" " + planted.string() + " ");
  ASSERT_TRUE(configured);
  EXPECT_EQ(*configured, planted.string());
  // The path is absolute and the file exists, but it has no execute bit.
  fs::path notExec = dir.WriteFile("plain", "x", 0644);
  EXPECT_FALSE(ResolveFFmpegExecutableWith(notExec.string()));

  pomex::testing::ScopedEnv path("PATH", dir.Join("empty").string());
  EXPECT_EQ(ResolveFFmpegExecutable().error().Message(), "screenshots: ffmpeg not found");
}

// ---- Real FFmpeg ----

class RealFFmpegTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests below can
  // rely on having an executable.
  void SetUp() override {
    ffmpeg_ = Media::Get().FFmpeg();
    ASSERT_FALSE(ffmpeg_.empty());
  }
  // The options are taken by value, so filling in the input path does not change the caller's
  // copy, whose OutputPath is read afterwards.
  Result<captureOutcome> capture(const fs::path& in, captureOptions o) {
    o.InputPath = in.string();
    return captureFrame(Context::Background(), runner_, ffmpeg_, nullptr, o);
  }
  std::string ffmpeg_;
  commandRunner runner_;
  pomex::testing::TempDir out_;
};

TEST_F(RealFFmpegTest, CapturesFramesThatAreNotBlack) {
  struct Case {
    const char* name;
    fs::path input;
    bool tonemap, libplacebo;
    bool wantTonemapped;
  };
  Media& m = Media::Get();
  const std::vector<Case> cases = {
      {"H.264", m.H264(), false, false, false},
      {"HEVC 10-bit PQ, software tonemap", m.HDRTagged(), true, false, true},
      {"HEVC 10-bit without colour tags", m.HDRUntagged(), true, false, false},
      {"near black", m.NearBlack(), false, false, false},
  };
  for (const Case& c : cases) {
    captureOptions o = baseOptions(out_.Join(std::string(c.name) + ".png"));
    o.TimestampSeconds = 1.5;
    o.Tonemap = c.tonemap;
    o.UseLibplacebo = c.libplacebo;
    o.Desat = 10;
    Result<captureOutcome> r = capture(c.input, o);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    // The clip without colour tags asks for a tonemap but has to report false: the software chain
    // fails on it and the frame is taken plain.
    EXPECT_EQ(r->Tonemapped, c.wantTonemapped) << c.name;
    std::string png = testfixtures::ReadBytes(o.OutputPath);
    auto size = imaging::ImageConfig(png);
    ASSERT_TRUE(size) << c.name;
    // No scale factors are set, so the image must keep the clip's own size.
    EXPECT_EQ(size->Width, 320) << c.name;
    EXPECT_EQ(size->Height, 180) << c.name;
    EXPECT_TRUE(validateImagePayload(png)) << c.name;
  }
}

// Both captures use the same clip and time and differ only in the tonemap, so equal files would
// mean that the filter had no effect.
TEST_F(RealFFmpegTest, TonemapChangesTheHDRPicture) {
  captureOptions o = baseOptions(out_.Join("tm.png"));
  o.TimestampSeconds = 1;
  o.Tonemap = true;
  o.Desat = 10;
  ASSERT_TRUE(capture(Media::Get().HDRTagged(), o));
  captureOptions plain = baseOptions(out_.Join("plain.png"));
  plain.TimestampSeconds = 1;
  ASSERT_TRUE(capture(Media::Get().HDRTagged(), plain));
  EXPECT_NE(testfixtures::ReadBytes(o.OutputPath), testfixtures::ReadBytes(plain.OutputPath));
}

TEST_F(RealFFmpegTest, BlackFramesAreRejectedAndRemoved) {
  captureOptions o = baseOptions(out_.Join("black.png"));
  o.TimestampSeconds = 1;
  Result<captureOutcome> r = capture(Media::Get().Black(), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "screenshots: ffmpeg capture failed: ffmpeg produced black image");
  // The rejected image must be gone as well, so nobody can pick it up by its path later.
  EXPECT_FALSE(fs::exists(o.OutputPath));
}

// The GPU path where a Vulkan device exists (lavapipe counts), else the software fallback.
TEST_F(RealFFmpegTest, LibplaceboOrItsFallbackTonemaps) {
  captureOptions o = baseOptions(out_.Join("placebo.png"));
  o.TimestampSeconds = 1;
  o.Tonemap = true;
  o.UseLibplacebo = true;
  Result<captureOutcome> r = capture(Media::Get().HDRTagged(), o);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->Tonemapped);
  EXPECT_TRUE(validateImagePayload(testfixtures::ReadBytes(o.OutputPath)));
  // Which path was taken is checked only when the lavapipe driver file is present. Elsewhere
  // either path may succeed, and just the tonemapped, valid image is required.
  bool vulkan = fs::exists("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json");
  if (vulkan) {
    EXPECT_TRUE(r->UsedLibplacebo);
  }
}

TEST_F(RealFFmpegTest, OverlayLabelsAreDrawn) {
  captureOptions o = baseOptions(out_.Join("overlay.png"));
  o.TimestampSeconds = 1;
  o.FrameOverlay = true;
  o.Resolution = "1080p";
  ASSERT_TRUE(capture(Media::Get().NearBlack(), o)) << "drawtext needs a default font";
  captureOptions plain = baseOptions(out_.Join("nooverlay.png"));
  plain.TimestampSeconds = 1;
  ASSERT_TRUE(capture(Media::Get().NearBlack(), plain));
  // Same clip and same time, so a difference in the bytes can come only from the labels.
  EXPECT_NE(testfixtures::ReadBytes(o.OutputPath), testfixtures::ReadBytes(plain.OutputPath));
}

TEST_F(RealFFmpegTest, ProbesAndPreview) {
  Result<double> d = probeVideoDuration(Context::Background(), runner_, ffmpeg_, Media::Get().H264().string());
  ASSERT_TRUE(d) << d.error().Message();
  // The tolerance allows for the container's duration not matching the nominal clip length
  // exactly.
  EXPECT_NEAR(*d, testfixtures::kClipSeconds, 0.1);
  Result<frameInfoResult> fi = getFrameInfo(Context::Background(), runner_, ffmpeg_, Media::Get().H264().string(), 1);
  ASSERT_TRUE(fi) << fi.error().Message();
  EXPECT_FALSE(fi->FrameType.empty());
  Result<std::string> png =
      captureFrameBytes(Context::Background(), runner_, ffmpeg_, Media::Get().H264().string(), 0, nullptr);
  ASSERT_TRUE(png) << png.error().Message();
  EXPECT_TRUE(validateImagePayload(*png));
}

TEST_F(RealFFmpegTest, CancellationKillsTheRun) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  // The context is already cancelled when the capture starts, so it must fail without leaving a
  // file, whatever the fallbacks would have tried.
  cancel();
  captureOptions o = baseOptions(out_.Join("cancel.png"));
  o.InputPath = Media::Get().H264().string();
  Result<captureOutcome> r = captureFrame(ctx, runner_, ffmpeg_, nullptr, o);
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(o.OutputPath));
}

}  // namespace
}  // namespace pomex::services::screenshots

namespace pomex::services::screenshots {
namespace {

// The probe's pts_time counts from the seek point, half a frame before the time asked for; the
// frame captured follows from it, and only a frame other than the nearest one has moved.
TEST(CapturedFrameTest, WhereTheSeekLands) {
  // One frame lasts 41.7 ms at this rate, so half a frame, the distance that decides whether the
  // frame has moved, is about 20.9 ms.
  const double rate = 24000.0 / 1001;
  const double frame39 = 39 / rate;  // 1.6266 s
  const double seek39 = seekSecondsFor(frame39, rate);
  // The field title is the time on the whole title and input the time inside the file; they differ
  // only for the DVD part. A planned number of 0 means none was given, and the frame number is
  // then worked out from the time.
  struct Row {
    const char* name;
    double title, input, pts;
    int64_t planned;
    double wantSeconds;
    int64_t wantFrame;
    bool moved;
  };
  // Each pts is written as landing time minus seek position, as the probe would report it. For
  // frame 48 that is 2.002 - 1.605 = 0.397, which is far beyond half a frame and so has moved.
  // Offsets of 5 and 15 ms stay within it and give back the time asked for. In the DVD row the
  // landing is 0.52 s late, so the title time is 700.52 and the frame 700.52 * 23.976 = 16795.7,
  // rounded to 16796.
  const Row rows[] = {
      // A transport stream starts at the next key frame, frame 48 at 2.002 s.
      {"key frame after", frame39, frame39, 48 / rate - seek39, 39, 48 / rate, 48, true},
      {"key frame one frame after", frame39, frame39, 40 / rate - seek39, 39, 40 / rate, 40, true},
      {"exact", frame39, frame39, frame39 - seek39, 39, frame39, 39, false},
      // The video's clock a few milliseconds off the container's (audio ahead, an in-point):
      // the frame kept is still the one asked for, at the time asked for.
      {"video 5 ms late", frame39, frame39, frame39 + 0.005 - seek39, 39, frame39, 39, false},
      {"video 15 ms early", frame39, frame39, frame39 - 0.015 - seek39, 39, frame39, 39, false},
      {"no probe", frame39, frame39, 0, 0, frame39, 39, false},
      // A DVD part counts its own clock: 700 s on the title is 100 s into the part.
      {"dvd part", 700, 100, 100.52 - seekSecondsFor(100, rate), 0, 700.52, 16796, true},
  };
  for (const Row& r : rows) {
    capturedFrame got = capturedFrameOf(r.title, r.input, frameInfoResult{"I", r.pts}, rate, r.planned);
    EXPECT_NEAR(got.TimestampSeconds, r.wantSeconds, 1e-6) << r.name;
    EXPECT_EQ(got.Frame, r.wantFrame) << r.name;
    EXPECT_EQ(got.Moved, r.moved) << r.name;
  }
  struct Seek {
    double seconds, rate, want;
  };
  // Half a frame is taken off and the rest is cut down to whole milliseconds: 1.626625 - 0.020854
  // = 1.60577 becomes 1.605, not 1.606. Without a frame rate 20 ms are taken off, so 2.002 gives
  // 1.982. A result below zero is held at 0, as for 0.01 s.
  for (const Seek& k : {Seek{frame39, rate, 1.605}, Seek{2.0, 24, 1.979}, Seek{2.002, 0, 1.982}, Seek{0.01, rate, 0},
                        Seek{0, rate, 0}}) {
    EXPECT_DOUBLE_EQ(seekSecondsFor(k.seconds, k.rate), k.want) << k.seconds << " at " << k.rate;
  }
}

}  // namespace
}  // namespace pomex::services::screenshots

/*
 * Builds FFmpeg command lines for screenshots, runs them through a Runner and checks what comes
 * back. captureFrame writes a PNG file and falls back through simpler filter chains, while
 * captureFrameBytes makes one attempt at a PNG on stdout; both refuse images that are empty,
 * undecodable or black. The probes read FFmpeg's log text from stderr for frame type, frame time,
 * start and duration. seekSecondsFor and capturedFrameOf belong together: the first picks a seek
 * just ahead of the wanted frame, the second works out from the probe which frame that seek
 * reached.
 */
#include "services/screenshots/ffmpeg.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "imaging/png.h"

namespace pomex::services::screenshots {

// The two verdicts of the image checks. captureFrame and captureFrameBytes pass on only the
// message text in a new error, so their callers cannot compare against these values.
const Error ErrNoImage = errors::New("ffmpeg produced no image");
const Error ErrBlackImage = errors::New("ffmpeg produced black image");

// Gives callers a reference that is valid even for a null logger, so the log calls below need no
// check.
api::Logger& screenshotLogger(api::Logger* logger) {
  static api::NopLogger nop;
  return logger ? *logger : nop;
}

namespace {

namespace fs = std::filesystem;

// The comma after the time is part of the match, and so is a numeric time: "Duration: N/A," does
// not match, which probeVideoDuration reports as unavailable.
const Regexp& durationLinePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?m)Duration:\s*(\d{2,}:\d{2}:\d{2}(?:\.\d+)?)\s*,)");
  return re;
}
// FFmpeg 5.1's showinfo prints "type:"; older builds printed "pict_type:".
const Regexp& pictTypePattern() {
  // The start of text or blank in front keeps the match off longer words that merely end in
  // "type:".
  static const Regexp re = Regexp::MustCompile(R"((?:^|\s)(?:pict_)?type:([A-Z]))");
  return re;
}
// No sign is accepted, so a negative time does not match and parseShowInfo leaves PTSTime alone.
const Regexp& ptsTimePattern() {
  static const Regexp re = Regexp::MustCompile(R"(pts_time:([0-9.]+))");
  return re;
}

constexpr std::string_view kLibplaceboFilter =
    "libplacebo=tonemapping=hable:colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv:format=yuv420p";
// libplacebo of FFmpeg 5.1 takes only Vulkan frames: upload before, download after.
constexpr std::string_view kVulkanUpload = "hwupload";
// The format named after the download has to be one the frames can be downloaded as; it repeats
// the yuv420p that the libplacebo filter puts out.
constexpr std::string_view kVulkanDownload = "hwdownload,format=yuv420p";
constexpr std::string_view kRGBFormat = "format=rgb24";
constexpr std::string_view kTruncatedMark = "...[truncated]";
// Images above this are not read back for the checks.
constexpr size_t kCaptureReadLimit = 512u * 1024 * 1024;
// Half a frame when the frame rate is not known (a 25 fps frame).
constexpr double kUnknownHalfFrameSeconds = 0.02;
// The command line writes a seek in whole milliseconds, rounded down.
constexpr double kSeekRoundingSeconds = 0.001;

// Writes the seek argument. capturedFrameOf uses the same function, so its arithmetic starts from
// the very number FFmpeg was given.
std::string threeDecimals(double v) { return Sprintf("%.3f", v); }

std::string ffmpegModeLabel(bool libplacebo) { return libplacebo ? "libplacebo" : "software"; }

// Reads the filter chain back out of the finished arguments, so the log shows what is really run.
std::string ffmpegFilterFromArgs(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-vf") return args[i + 1];
  }
  return "none";
}

// The message of a failed capture: the last run's stderr, or the error's text.
std::string failureMessage(const RunOutcome& run, const Error& err) {
  std::string msg(strings::TrimSpace(run.Result.Stderr));
  if (msg.empty() && err) msg = err.Message();
  return msg;
}

}  // namespace

// Too much output counts as a failed run even if FFmpeg ended well, because the image would be cut
// short. The exit code is set along with the error since getFrameInfo gives up only when both are
// set.
RunOutcome commandRunner::Run(const Context& ctx, const std::string& executable, const std::vector<std::string>& args,
                              const std::string& dir) {
  RunOutcome out = process_.Run(ctx, executable, args, dir);
  if (out.Err) {
    out.Err = Errorf("screenshots: run ffmpeg command: %w", out.Err);
  } else if (out.Result.StdoutExceeded) {
    out.Err = Errorf("screenshots: run ffmpeg command: %w",
                     errors::New(Sprintf("output exceeds %d bytes", int64_t(kFFmpegStdoutLimit))));
    out.Result.ExitCode = 1;
  }
  return out;
}

Result<std::string> ResolveFFmpegExecutableWith(std::string_view configured) {
  std::optional<std::string> found = media::ffmpeg::FindExecutable(configured);
  if (!found) return Unexpected(errors::New("screenshots: ffmpeg not found"));
  return *found;
}

Result<std::string> ResolveFFmpegExecutable() { return ResolveFFmpegExecutableWith(""); }

// The result is an even integer, not just a half rounded to even: 853.3 rounds to 853 and then
// goes up to 854, while 852.5 gives 852. Even sizes suit video formats that store colour at half
// resolution.
int64_t roundToEven(double v) {
  int64_t r = int64_t(std::nearbyint(v));  // the default rounding mode rounds halves to even
  if (r % 2 != 0) r += 1;
  return r;
}

// Stretches non-square pixels to square ones. A scale of 0 means not set and counts as 1. For
// example, 720x576 with a width scale of 1.4222 gives 1023.98, hence "scale=1024:576". An empty
// result means no filter is needed or the size is unknown.
std::string buildPARScaleFilter(const captureOptions& opts) {
  double ws = opts.WidthScale == 0 ? 1 : opts.WidthScale;
  double hs = opts.HeightScale == 0 ? 1 : opts.HeightScale;
  if ((ws == 1 && hs == 1) || opts.Width <= 0 || opts.Height <= 0) return "";
  int64_t w = roundToEven(double(opts.Width) * ws);
  int64_t h = roundToEven(double(opts.Height) * hs);
  if (w <= 0 || h <= 0) return "";
  return Sprintf("scale=%d:%d", w, h);
}

// Text size and margin grow with the picture height: at twice kReferenceHeight both double, and
// the margin is 10 pixels at the reference height itself. A resolution without digits is treated
// as the reference height.
std::vector<std::string> overlayFilters(const captureOptions& opts) {
  int64_t ref = digitsOnly(opts.Resolution);
  if (ref == 0) ref = kReferenceHeight;
  int64_t base = opts.OverlayTextSize > 0 ? opts.OverlayTextSize : kDefaultOverlayTextSize;
  int64_t font = base * ref / kReferenceHeight;
  int64_t margin = ref * 10 / kReferenceHeight;
  int64_t step = int64_t(1.1 * double(font));
  if (step <= 0) step = font;
  // The plan knows where the frame lies on the title; FFmpeg's pts_time after an input seek
  // is 0, and inside a DVD part it counts from the part's start.
  int64_t frame = opts.PlanFrame;
  // Without a planned frame the number is estimated from the time, preferring the title's time
  // over the input's. The fraction is dropped: 23.976 fps at 100 s gives 2397.
  if (frame <= 0) {
    double at = opts.PlanTimestampSeconds > 0 ? opts.PlanTimestampSeconds : opts.TimestampSeconds;
    frame = int64_t(opts.FrameRate * at);
  }
  std::string type = opts.FrameInfo.FrameType;
  if (strings::TrimSpace(type).empty()) type = "Unknown";
  std::vector<std::string> out;
  // The colon inside the text is escaped because drawtext would otherwise read it as the end of
  // the option.
  out.push_back(
      Sprintf("drawtext=text='Frame Number\\: %d':fontcolor=white:fontsize=%d:x=%d:y=%d:box=1:boxcolor=black@0.5",
              frame, font, margin, margin));
  out.push_back(
      Sprintf("drawtext=text='Frame Type\\: %s':fontcolor=white:fontsize=%d:x=%d:y=%d:box=1:boxcolor=black@0.5", type,
              font, margin, margin + step));
  // Third line, two steps below the first: with a margin of 10 and a step of 22 the lines sit at
  // 10, 32 and 54.
  if (opts.Tonemap) {
    out.push_back(
        Sprintf("drawtext=text='Tonemapped HDR':fontcolor=white:fontsize=%d:x=%d:y=%d:box=1:boxcolor=black@0.5", font,
                margin, margin + 2 * step));
  }
  return out;
}

// The order matters. Scaling is a software filter and must come before the frames are uploaded to
// Vulkan. The overlay is drawn last, on RGB, so the text is neither scaled nor tonemapped.
std::string buildFilterChain(bool libplacebo, const captureOptions& opts) {
  std::vector<std::string> filters;
  if (std::string par = buildPARScaleFilter(opts); !par.empty()) filters.push_back(std::move(par));
  if (opts.Tonemap) {
    if (libplacebo) {
      filters.emplace_back(kVulkanUpload);
      filters.emplace_back(kLibplaceboFilter);
      filters.emplace_back(kVulkanDownload);
    } else {
      std::string algo(strings::TrimSpace(opts.TonemapAlgorithm));
      if (algo.empty()) algo = kDefaultTonemapAlgorithm;
      // The tonemap filter works on linear light, so the signal is made linear before it and given
      // the bt709 curve after it.
      filters.emplace_back("zscale=transfer=linear");
      filters.push_back(Sprintf("tonemap=tonemap=%s:desat=%.2f", algo, opts.Desat));
      filters.emplace_back("zscale=transfer=bt709");
    }
  }
  filters.emplace_back(kRGBFormat);
  if (opts.FrameOverlay) {
    for (std::string& f : overlayFilters(opts)) filters.push_back(std::move(f));
  }
  return strings::Join(filters, ",");
}

namespace {

double halfFrameSeconds(double frameRate) { return frameRate > 0 ? 0.5 / frameRate : kUnknownHalfFrameSeconds; }

}  // namespace

// An accurate input seek delivers the first frame at or after the given time. Aiming half a frame
// early therefore lands on the nearest frame even if the stored time is slightly late: at 25 fps,
// 10.000 becomes 9.980, which skips the frame at 9.960 and delivers the one at 10.000. Times of
// zero or less come back unchanged, and a seek that would fall before the start becomes 0.
double seekSecondsFor(double seconds, double frameRate) {
  if (seconds <= 0) return seconds;
  const double at = seconds - halfFrameSeconds(frameRate);
  if (at <= 0) return 0;
  // The nudge keeps a time already on a millisecond (2.002 stored as 2.00199...) where it is.
  return std::floor(at * 1000 + 1e-6) / 1000;
}

// titleSeconds is the wanted moment on the whole title, inputSeconds the same moment within the
// opened file. The probe must have been taken with the seek that seekSecondsFor gives for
// inputSeconds, since its PTSTime counts from there.
capturedFrame capturedFrameOf(double titleSeconds, double inputSeconds, const frameInfoResult& probe,
                              double frameRate, int64_t plannedFrame) {
  auto frameAt = [&](double t) { return frameRate > 0 ? int64_t(std::llround(t * frameRate)) : 0; };
  capturedFrame asked{titleSeconds, plannedFrame > 0 ? plannedFrame : frameAt(titleSeconds), false};
  // The seek as the command line writes it.
  const double seek = std::strtod(threeDecimals(seekSecondsFor(inputSeconds, frameRate)).c_str(), nullptr);
  // At 25 fps with title time 100 and input time 10 the seek is 9.98. A PTSTime of 0.02 lands on
  // 100.00, the frame asked for; a PTSTime of 0.5 lands on 100.48, which is reported as frame
  // 2512. A PTSTime of 0 also stands for "not reported", so the request is then kept.
  const double landed = titleSeconds + (seek + probe.PTSTime - inputSeconds);
  // The nearest frame starts within half a frame of the time, give or take the millisecond the
  // seek was rounded down by; only a frame farther away is another frame than the one asked for.
  if (probe.PTSTime <= 0 || std::fabs(landed - titleSeconds) <= halfFrameSeconds(frameRate) + kSeekRoundingSeconds) {
    return asked;
  }
  return {landed, frameAt(landed), true};
}

// "-ss" stands before "-i", which makes it a fast input seek, and "-y" lets a retry overwrite the
// file of an earlier attempt. The timestamp is written as given; this function does not apply
// seekSecondsFor.
std::vector<std::string> buildFFmpegArgs(bool libplacebo, const captureOptions& opts) {
  std::vector<std::string> args = {
      "-hide_banner", "-y",           "-loglevel", "error", "-ss", threeDecimals(opts.TimestampSeconds),
      "-i",           opts.InputPath, "-frames:v", "1"};
  if (libplacebo) {
    // The device is named once and then handed to the filters, as hwupload needs a device to
    // upload to. The software chain does without it.
    args.insert(args.end(), {"-init_hw_device", "vulkan=" + std::string(kVulkanDeviceName), "-filter_hw_device",
                             std::string(kVulkanDeviceName)});
  }
  args.push_back("-vf");
  args.push_back(buildFilterChain(libplacebo, opts));
  args.push_back("-compression_level");
  // Values below 1 mean not set.
  args.push_back(Sprintf("%d", opts.Compression < 1 ? kDefaultCompression : opts.Compression));
  args.insert(args.end(), {"-pred", "mixed", opts.OutputPath});
  return args;
}

// The final "-" sends a single PNG to stdout instead of a file. Audio, subtitle and data streams
// are dropped, and the preview gets neither scaling nor tonemapping.
std::vector<std::string> buildFFmpegPreviewArgs(const std::string& input, double timestamp) {
  return {
      "-hide_banner", "-loglevel", "error", "-hwaccel",  "auto", "-ss", threeDecimals(timestamp), "-i", input,
      "-an",          "-sn",       "-dn",   "-frames:v", "1",    "-vf", std::string(kRGBFormat),  "-f", "image2pipe",
      "-vcodec",      "png",       "-"};
}

Result<bool> imagePayloadIsBlack(std::string_view bytes) {
  // Rows are decoded one at a time and the scan stops at the first visible bright pixel, so a
  // normal frame is decided within its first rows.
  Result<bool> bright = imaging::ScanPNGRows(bytes, [](const uint8_t* row, int64_t width) {
    for (int64_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * 4;
      // Multiplying by 257 stretches 8 bits to 16, so 255 becomes 65535. Fully transparent pixels
      // show nothing and are skipped, which makes a wholly transparent image count as black.
      uint32_t a = uint32_t(p[3]) * 257;
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        // The largest product, 65535 * 65535, still fits in 32 bits. A half-bright channel of 128
        // with alpha 128 gives 32896 * 32896 / 65535 = 16512. A value exactly at the limit still
        // counts as black.
        uint32_t v = uint32_t(p[c]) * 257 * a / 65535;  // alpha-premultiplied, 16-bit
        if (v > kBlackChannelLimit) return true;
      }
    }
    return false;
  });
  if (!bright) return Unexpected(bright.error());
  return !*bright;
}

Status validateImagePayload(std::string_view bytes) {
  if (bytes.empty()) return Unexpected(ErrNoImage);
  Result<bool> black = imagePayloadIsBlack(bytes);
  if (!black) {
    return Unexpected(
        Errorf("screenshots: decode ffmpeg image: %w", Errorf("decode image payload: %w", black.error())));
  }
  if (*black) return Unexpected(ErrBlackImage);
  return OkStatus();
}

// FFmpeg can exit with 0 without having written a frame, for instance when the seek lies past the
// end, so the file itself has to be checked.
Status validateCaptureOutput(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return Unexpected(ErrNoImage);
  uintmax_t size = fs::file_size(path, ec);
  if (ec || size == 0) return Unexpected(ErrNoImage);
  std::ifstream in(path, std::ios::binary);
  if (!in || size > kCaptureReadLimit) {
    return Unexpected(Errorf("screenshots: read ffmpeg capture output: %w",
                             errors::New(Sprintf("open %s: %s", path, std::generic_category().message(errno)))));
  }
  std::string data(size, '\0');
  in.read(data.data(), std::streamsize(size));
  // Keeps only the bytes really read, should the file have become shorter since its size was
  // taken.
  data.resize(size_t(in.gcount()));
  if (auto st2 = validateImagePayload(data); !st2) {
    // A refused image is deleted so that nobody later takes it for a good screenshot.
    fs::remove(path, ec);
    return st2;
  }
  return OkStatus();
}

// Picks the most telling text at hand: stderr, then the error, then the exit code. The mark is
// added after the cut, so a shortened text is a little longer than kReasonLimit.
std::string ffmpegResultPreview(const CommandResult& result, const Error& err) {
  std::string text(strings::TrimSpace(result.Stderr));
  if (text.empty() && err) text = err.Message();
  if (text.empty()) text = Sprintf("exit_code=%d", int64_t(result.ExitCode));
  if (text.size() > kReasonLimit) text = text.substr(0, kReasonLimit) + std::string(kTruncatedMark);
  return redaction::RedactValue(text);
}

// Takes the first match of each pattern; getFrameInfo asks for one frame, so both belong to it. A
// value that is not found keeps the struct's default.
frameInfoResult parseShowInfo(std::string_view text) {
  frameInfoResult out;
  if (auto m = pictTypePattern().FindStringSubmatch(text); !m.empty()) out.FrameType = m[1];
  if (auto m = ptsTimePattern().FindStringSubmatch(text); !m.empty()) {
    double v = parseFloat(m[1]);
    out.PTSTime = v > 0 ? v : 0;
  }
  return out;
}

// Joins the digits found anywhere in the text, so it expects forms like "1080p", which gives 1080.
// Text without digits gives 0, which overlayFilters takes as unknown.
int64_t digitsOnly(std::string_view text) {
  std::string digits;
  for (char c : strings::TrimSpace(text)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.empty()) return 0;
  return int64_t(std::strtod(digits.c_str(), nullptr));
}

// Reads the first word only, with commas removed: "1,234.5 kb/s" gives 1234.5. Unreadable text
// gives 0, so callers cannot tell it from a real zero.
double parseFloat(std::string_view text) {
  std::string cleaned = strings::ReplaceAll(text, ",", "");
  std::vector<std::string> fields = strings::Fields(cleaned);
  if (fields.empty()) return 0;
  const std::string& f = fields[0];
  // Go's ParseFloat syntax: no hexadecimal, infinities or NaN words here.
  static const Regexp number = Regexp::MustCompile(R"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)");
  // The whole word must be a number; strtod alone would accept the leading digits of "12abc".
  if (!number.MatchString(f)) return 0;
  return std::strtod(f.c_str(), nullptr);
}

double parseDurationSeconds(std::string_view text) {
  std::string_view t = strings::TrimSpace(text);
  if (t.empty()) return 0;
  std::vector<std::string> parts = strings::Split(t, ":");
  if (parts.size() < 2) return parseFloat(t);
  double total = 0;
  double w = 1;
  // Walks from the seconds leftwards with weights 1, 60 and 3600: "01:02:03.5" gives 3.5 + 120 +
  // 3600 = 3723.5. Text without a colon was already read as plain seconds above.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (strings::TrimSpace(*it).empty()) continue;
    total += parseFloat(*it) * w;
    w *= 60;
  }
  return total;
}

// Tries at most four runs, each only after the one before has failed: libplacebo, libplacebo
// again, the software tonemap, and no tonemap. The outcome tells whether libplacebo made the image
// and whether it was tonemapped. last and lastErr describe the latest run, and both the fallback
// decision and the final message read them.
Result<captureOutcome> captureFrame(const Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger* logger,
                                    const captureOptions& opts) {
  api::Logger& log = screenshotLogger(logger);
  if (strings::TrimSpace(opts.InputPath).empty()) return Unexpected(errors::New("screenshots: input path required"));
  if (strings::TrimSpace(opts.OutputPath).empty()) return Unexpected(errors::New("screenshots: output path required"));

  // libplacebo serves only tonemapped captures without an overlay; all others start with the
  // software chain.
  const bool libplacebo = opts.UseLibplacebo && opts.Tonemap && !opts.FrameOverlay;
  RunOutcome last;
  Error lastErr;
  // One run; true when it wrote an image that passed the checks.
  auto attempt = [&](bool placebo, const captureOptions& o, bool retry) -> bool {
    std::vector<std::string> args = buildFFmpegArgs(placebo, o);
    if (retry) {
      log.Tracef(
          "screenshots: ffmpeg capture attempt mode=%s retry=%t timestamp_seconds=%.3f input=%s output=%s filters=%s",
          ffmpegModeLabel(placebo), true, o.TimestampSeconds, o.InputPath, o.OutputPath, ffmpegFilterFromArgs(args));
    } else {
      log.Tracef("screenshots: ffmpeg capture attempt mode=%s timestamp_seconds=%.3f input=%s output=%s filters=%s",
                 ffmpegModeLabel(placebo), o.TimestampSeconds, o.InputPath, o.OutputPath, ffmpegFilterFromArgs(args));
    }
    last = runner.Run(ctx, ffmpeg, args, "");
    lastErr = last.Err;
    // A non-zero exit need not come with an error from the runner, so one is made here; otherwise
    // the file check would run on a failed capture.
    if (!lastErr && last.Result.ExitCode != 0)
      lastErr = errors::New(Sprintf("exit_code=%d", int64_t(last.Result.ExitCode)));
    if (!lastErr) {
      // A refused image sets lastErr but leaves last untouched, which is how runFailed tells the
      // two kinds of failure apart.
      if (auto st = validateCaptureOutput(o.OutputPath); !st) lastErr = st.error();
    }
    if (lastErr) return false;
    if (retry) {
      log.Tracef("screenshots: ffmpeg capture ok mode=%s retry=%t exit_code=%d", ffmpegModeLabel(placebo), true,
                 int64_t(last.Result.ExitCode));
    } else {
      log.Tracef("screenshots: ffmpeg capture ok mode=%s exit_code=%d", ffmpegModeLabel(placebo),
                 int64_t(last.Result.ExitCode));
    }
    return true;
  };
  auto reason = [&] { return ffmpegResultPreview(last.Result, lastErr); };
  // The run itself failed (as opposed to an image the checks refused).
  auto runFailed = [&] { return bool(last.Err) || last.Result.ExitCode != 0; };

  if (attempt(libplacebo, opts, false)) return captureOutcome{libplacebo, opts.Tonemap};
  if (libplacebo) {
    log.Debugf("screenshots: ffmpeg capture retry mode=%s reason=%s", ffmpegModeLabel(true), reason());
    if (attempt(true, opts, true)) return captureOutcome{true, true};
    log.Debugf("screenshots: ffmpeg capture fallback from_mode=%s to_mode=%s reason=%s", ffmpegModeLabel(true),
               ffmpegModeLabel(false), reason());
    if (attempt(false, opts, false)) return captureOutcome{false, true};
  }
  // The software tonemap cannot convert a stream without colour tags; a frame without the
  // tonemap beats no frame, and the caller is told.
  if (opts.Tonemap && runFailed() && !ctx.Done()) {
    log.Debugf("screenshots: ffmpeg capture fallback from_mode=%s to_mode=%s reason=%s", ffmpegModeLabel(false),
               "untonemapped", reason());
    captureOptions plain = opts;
    plain.Tonemap = false;
    if (attempt(false, plain, false)) return captureOutcome{false, false};
  }
  std::string msg = failureMessage(last, lastErr);
  log.Debugf("screenshots: ffmpeg capture exhausted mode=%s reason=%s", ffmpegModeLabel(libplacebo), reason());
  return Unexpected(errors::New(Sprintf("screenshots: ffmpeg capture failed: %s", msg)));
}

// A timestamp of 0 is valid and means the first frame. The image is checked in memory before it is
// returned.
Result<std::string> captureFrameBytes(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                      const std::string& input, double timestamp, api::Logger* logger) {
  api::Logger& log = screenshotLogger(logger);
  if (strings::TrimSpace(input).empty()) return Unexpected(errors::New("screenshots: input path required"));
  if (timestamp < 0) return Unexpected(errors::New("screenshots: timestamp required"));
  std::vector<std::string> args = buildFFmpegPreviewArgs(input, timestamp);
  log.Tracef("screenshots: ffmpeg preview attempt timestamp_seconds=%.3f input=%s", timestamp, input);
  RunOutcome run = runner.Run(ctx, ffmpeg, args, "");
  if (!run.Err && run.Result.ExitCode == 0 && !run.Result.Stdout.empty()) {
    if (auto st = validateImagePayload(run.Result.Stdout); !st) {
      log.Debugf("screenshots: ffmpeg preview rejected reason=%s", redaction::RedactValue(st.error().Message()));
      return Unexpected(errors::New(Sprintf("screenshots: ffmpeg preview failed: %s", st.error().Message())));
    }
    log.Tracef("screenshots: ffmpeg preview ok bytes=%d exit_code=%d", int64_t(run.Result.Stdout.size()),
               int64_t(run.Result.ExitCode));
    return std::move(run.Result.Stdout);
  }
  Error cause = run.Err;
  // A clean exit with nothing on stdout has no error of its own, so the missing image is named as
  // the cause.
  if (!cause && run.Result.ExitCode == 0) cause = ErrNoImage;
  std::string msg(strings::TrimSpace(run.Result.Stderr));
  if (msg.empty() && cause) msg = cause.Message();
  log.Debugf("screenshots: ffmpeg preview exhausted reason=%s", ffmpegResultPreview(run.Result, cause));
  return Unexpected(errors::New(Sprintf("screenshots: ffmpeg preview failed: %s", msg)));
}

// showinfo writes its line to stderr at the info level, which is why the log level is raised here.
// The null output throws the frame away. To describe the captured frame, the timestamp must be the
// one used for the capture.
Result<frameInfoResult> getFrameInfo(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                     const std::string& input, double timestamp) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "info",      "-ss", threeDecimals(timestamp),
                                   "-i",           input,       "-frames:v", "1",   "-vf",
                                   "showinfo",     "-f",        "null",      "-"};
  RunOutcome run = runner.Run(ctx, ffmpeg, args, "");
  // Fails only if there is both an error and a non-zero exit code; in other cases whatever was
  // printed is parsed, and missing values keep their defaults.
  if (run.Err && run.Result.ExitCode != 0) return Unexpected(run.Err);
  return parseShowInfo(run.Result.Stderr);
}

namespace {

// The input summary FFmpeg prints for one file, without decoding it.
Result<std::string> probeInputSummary(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                      const std::string& input) {
  if (strings::TrimSpace(input).empty())
    return Unexpected(errors::New("screenshots: duration probe input path required"));
  // FFmpeg exits with an error if no output is given, so a null output of length 0 is named to get
  // a clean exit. Mapping "0:v:0" makes an input without video fail.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "info", "-i", input,  "-map",
                                   "0:v:0",        "-t",        "0",    "-f", "null", "-"};
  RunOutcome run = runner.Run(ctx, ffmpeg, args, "");
  if (run.Err || run.Result.ExitCode != 0) {
    return Unexpected(errors::New(
        Sprintf("screenshots: ffmpeg duration probe failed: %s", ffmpegResultPreview(run.Result, run.Err))));
  }
  return std::move(run.Result.Stderr);
}

// The match may not cross a line end, so the start belongs to the same summary line as the
// duration. In "Duration: 01:30:00.05, start: 0.033333, bitrate: ..." it captures 0.033333; a
// minus sign is allowed.
const Regexp& startLinePattern() {
  static const Regexp re = Regexp::MustCompile(R"((?m)Duration:[^\n]*?,\s*start:\s*(-?\d+(?:\.\d+)?)\s*,)");
  return re;
}

}  // namespace

// Zero and negative starts are valid results, so only a missing start is an error.
Result<double> probeVideoStart(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                               const std::string& input) {
  POMEX_ASSIGN_OR_RETURN(std::string text, probeInputSummary(ctx, runner, ffmpeg, input));
  auto m = startLinePattern().FindStringSubmatch(text);
  if (m.empty()) return Unexpected(errors::New("screenshots: ffmpeg start time unavailable"));
  return parseFloat(m[1]);
}

Result<double> probeVideoDuration(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                  const std::string& input) {
  POMEX_ASSIGN_OR_RETURN(std::string text, probeInputSummary(ctx, runner, ffmpeg, input));
  auto m = durationLinePattern().FindStringSubmatch(text);
  if (m.empty()) return Unexpected(errors::New("screenshots: ffmpeg duration unavailable"));
  double secs = parseDurationSeconds(m[1]);
  // A summary can show "00:00:00.00", which matches the pattern but is of no use as a length.
  if (secs <= 0) return Unexpected(errors::New("screenshots: ffmpeg duration invalid"));
  return secs;
}

}  // namespace pomex::services::screenshots

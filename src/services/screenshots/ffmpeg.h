// FFmpeg as the screenshot service and the DVD menu engine run it: where the executable is, how a
// command runs, the capture, preview and probe command lines, and the checks on the images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "media/ffmpeg/runner.h"

namespace pomex::services::screenshots {

extern const Error ErrNoImage;     // "ffmpeg produced no image"
extern const Error ErrBlackImage;  // "ffmpeg produced black image"

// Bytes kept of a child's stdout and stderr.
inline constexpr size_t kFFmpegStdoutLimit = media::ffmpeg::kDefaultStdoutLimit;
inline constexpr size_t kFFmpegStderrLimit = media::ffmpeg::kDefaultStderrLimit;
// Reason texts are cut to this many bytes before they are logged or returned.
inline constexpr size_t kReasonLimit = 2048;
// A channel above this (16-bit, alpha-premultiplied) makes a frame not black: 4 of 255.
inline constexpr uint32_t kBlackChannelLimit = 4 * 257;
// PNG compression level used when the setting is below 1, and the label size when it is 0.
inline constexpr int64_t kDefaultCompression = 6;
inline constexpr int64_t kDefaultOverlayTextSize = 18;
inline constexpr int64_t kReferenceHeight = 1080;
inline constexpr std::string_view kDefaultTonemapAlgorithm = "mobius";
// The Vulkan device the libplacebo chain uploads to.
inline constexpr std::string_view kVulkanDeviceName = "pomexvk";

// The given logger, or one that discards everything.
api::Logger& screenshotLogger(api::Logger* logger);

using CommandResult = media::ffmpeg::CommandResult;
using RunOutcome = media::ffmpeg::RunOutcome;
using Runner = media::ffmpeg::Runner;

// Runs FFmpeg as a child process bound to the context.
// A stdout past its limit fails the run; a full stderr only loses its tail.
class commandRunner final : public Runner {
 public:
  RunOutcome Run(const Context& ctx, const std::string& executable, const std::vector<std::string>& args,
                 const std::string& dir) override;

 private:
  media::ffmpeg::ProcessRunner process_{media::ffmpeg::RunLimits{kFFmpegStdoutLimit, kFFmpegStderrLimit}};
};

// The FFmpeg to run: the configured file when one is named (it must be an absolute path to an
// executable file), else "ffmpeg" on PATH. The working folder is never searched.
Result<std::string> ResolveFFmpegExecutableWith(std::string_view configured);
// ResolveFFmpegExecutableWith without a configured file.
Result<std::string> ResolveFFmpegExecutable();

struct frameInfoResult {
  std::string FrameType;
  double PTSTime = 0;
};

struct captureOptions {
  std::string InputPath;
  std::string OutputPath;
  double TimestampSeconds = 0;  // seek position inside InputPath
  double FrameRate = 0;
  std::string Resolution;
  bool UseLibplacebo = false;
  bool Tonemap = false;
  std::string TonemapAlgorithm;
  double Desat = 0;
  int64_t Compression = 0;
  bool FrameOverlay = false;
  int64_t OverlayTextSize = 0;
  frameInfoResult FrameInfo;
  int64_t Width = 0;
  int64_t Height = 0;
  double WidthScale = 0;
  double HeightScale = 0;
  // The frame's place on the title's timeline as the plan gave it; the label's frame number comes
  // from these, since an input seek leaves FFmpeg's own timestamps at 0 and a DVD part starts
  // its own clock.
  double PlanTimestampSeconds = 0;
  int64_t PlanFrame = 0;
};

// How a captured frame was made.
struct captureOutcome {
  bool UsedLibplacebo = false;
  // False when a tonemap was asked for but the frame had to be taken without one.
  bool Tonemapped = false;
};

// Writes one PNG at OutputPath that passed the image checks.
Result<captureOutcome> captureFrame(const Context& ctx, Runner& runner, const std::string& ffmpeg, api::Logger* logger,
                                    const captureOptions& opts);
// One frame as PNG bytes on stdout; nothing is written to disk.
Result<std::string> captureFrameBytes(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                      const std::string& input, double timestamp, api::Logger* logger);
Result<frameInfoResult> getFrameInfo(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                     const std::string& input, double timestamp);
// The file's duration in seconds, above 0.
Result<double> probeVideoDuration(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                  const std::string& input);
// The file's first timestamp in seconds, as FFmpeg counts an input seek from it.
Result<double> probeVideoStart(const Context& ctx, Runner& runner, const std::string& ffmpeg, const std::string& input);

// Where an input seek lands. FFmpeg can start decoding only at a key frame, and some containers
// (MPEG transport and program streams) place the seek at the key frame after the time asked for;
// the frame probe's pts_time counts from the seek point. For a frame asked at titleSeconds, which
// is inputSeconds inside the file sought (seekSecondsFor), the landed frame's time on the title
// and its number; Moved when it is not the frame asked for.
struct capturedFrame {
  double TimestampSeconds = 0;
  int64_t Frame = 0;
  bool Moved = false;
};
capturedFrame capturedFrameOf(double titleSeconds, double inputSeconds, const frameInfoResult& probe,
                              double frameRate, int64_t plannedFrame);
// The seek position for a time: half a frame before it, in whole milliseconds. An input seek
// keeps the first frame at or after the position, so the frame kept is the one nearest the time
// even when the video's clock does not start on the container's (a clip's in-point, audio a
// few milliseconds ahead); a position on the time itself keeps the next frame whenever the
// time falls inside one.
double seekSecondsFor(double seconds, double frameRate);

std::vector<std::string> buildFFmpegArgs(bool libplacebo, const captureOptions& opts);
std::string buildFilterChain(bool libplacebo, const captureOptions& opts);
std::string buildPARScaleFilter(const captureOptions& opts);
std::vector<std::string> overlayFilters(const captureOptions& opts);
std::vector<std::string> buildFFmpegPreviewArgs(const std::string& input, double timestamp);
int64_t roundToEven(double v);

Status validateCaptureOutput(const std::string& path);
Status validateImagePayload(std::string_view bytes);
Result<bool> imagePayloadIsBlack(std::string_view bytes);

std::string ffmpegResultPreview(const CommandResult& result, const Error& err);
frameInfoResult parseShowInfo(std::string_view text);
int64_t digitsOnly(std::string_view text);
double parseFloat(std::string_view text);
double parseDurationSeconds(std::string_view text);

}  // namespace pomex::services::screenshots

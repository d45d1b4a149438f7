// Plans and captures a release's screenshots through the screenshot service and times the
// capture. Every FFmpeg command it runs is also written to OUTDIR/cmds/NNN.args (NUL-separated,
// the output moved to OUTDIR/replay/) so that run.sh can replay the same command lines.
//
// Usage: screenshot-capture VIDEO OUTDIR LIMIT COUNT DURATION_SECONDS FPS HDR(0|1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "base/format.h"
#include "services/screenshots/service.h"

namespace fs = std::filesystem;
using namespace pomex;
using namespace pomex::services::screenshots;

namespace {

// Runs each command and keeps a replayable copy of it.
class recordingRunner final : public Runner {
 public:
  explicit recordingRunner(fs::path out) : out_(std::move(out)) {
    fs::create_directories(out_ / "cmds");
    fs::create_directories(out_ / "replay");
  }
  // Several threads may call this at once. The lock covers only the taking of a number, so
  // commands still run side by side, and the numbers follow the order of arrival rather than the
  // order of frames.
  RunOutcome Run(const Context& ctx, const std::string& exe, const std::vector<std::string>& args,
                 const std::string& dir) override {
    int n = 0;
    {
      std::lock_guard lock(mu_);
      n = next_++;
    }
    std::vector<std::string> replay = args;
    // The last argument is taken to be the output path, so args must not be empty. The first
    // command, n = 0, is recorded in cmds/000.args with its output at replay/000.png.
    replay.back() = (out_ / "replay" / Sprintf("%03d.png", int64_t(n))).string();
    std::ofstream f(out_ / "cmds" / Sprintf("%03d.args", int64_t(n)), std::ios::binary);
    // A NUL ends each argument, the last one too, so spaces and line breaks inside an argument
    // survive. Neither exe nor dir is recorded.
    for (const std::string& a : replay) f << a << '\0';
    f.close();
    // The real run gets the untouched args, so its image lands where the service asked for it.
    return real_.Run(ctx, exe, args, dir);
  }

 private:
  fs::path out_;
  commandRunner real_;
  std::mutex mu_;
  int next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s VIDEO OUTDIR LIMIT COUNT DURATION_SECONDS FPS HDR\n", argv[0]);
    return 2;
  }
  // Absolute paths keep the recorded output path valid whatever directory the replay starts from.
  const fs::path video = fs::absolute(argv[1]);
  const fs::path out = fs::absolute(argv[2]);
  const int64_t limit = std::atoll(argv[3]);
  const int64_t count = std::atoll(argv[4]);
  const double duration = std::atof(argv[5]);
  const double fps = std::atof(argv[6]);
  const bool hdr = std::atoi(argv[7]) != 0;
  // This also creates OUTDIR itself, which the report below needs, since opening a file creates no
  // folders.
  fs::create_directories(out / "tmp");

  const fs::path report = out / "report.json";
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // service is given the path.
  std::ofstream(report) << Sprintf(R"({"media":{"track":[{"@type":"General","Duration":"%v"},)"
                                   R"({"@type":"Video","FrameRate":"%v"}]}})",
                                   duration, fps);
  config::Config cfg;
  auto& sh = cfg.ScreenshotHandling;
  sh.Screens = count;
  sh.FFmpegLimit = true;
  sh.ProcessLimit = limit;
  sh.ToneMap = hdr;
  sh.TonemapAlgorithm = "mobius";
  sh.Desat = 10;
  sh.FFmpegCompression = 6;
  ServiceOptions opts;
  opts.CommandRunner = std::make_shared<recordingRunner>(out);
  auto service = NewServiceWithRepo(cfg, nullptr, (out / "tmp").string(), nullptr, opts);

  api::PreparedMetadata meta;
  meta.SourcePath = video.string();
  meta.DarodIrarJSONPath = report.string();
  // Set from the same flag as ToneMap, so the metadata and the settings agree.
  meta.HDR = hdr ? "HDR10" : "";
  auto plan = service->Plan(Context::Background(), meta, count);
  if (!plan) {
    std::fprintf(stderr, "plan: %s\n", plan.error().Message().c_str());
    return 1;
  }
  // Planning stays outside the measured span, while writing the .args files falls inside it.
  auto t0 = std::chrono::steady_clock::now();
  auto result = service->Capture(Context::Background(), meta, plan->SuggestedSelections, "final");
  auto t1 = std::chrono::steady_clock::now();
  if (!result) {
    std::fprintf(stderr, "capture: %s\n", result.error().Message().c_str());
    return 1;
  }
  std::printf("capture_seconds %.3f\nimages %zu\nerrors %zu\ntonemapped %s\n",
              std::chrono::duration<double>(t1 - t0).count(), result->Images.size(), result->Errors.size(),
              result->Tonemapped ? "true" : "false");
  // Single frames can fail within a capture that succeeded: the figures are still printed, but the
  // exit status is 1.
  for (const auto& e : result->Errors) std::fprintf(stderr, "frame %lld: %s\n", (long long)e.Index, e.Message.c_str());
  return result->Errors.empty() ? 0 : 1;
}

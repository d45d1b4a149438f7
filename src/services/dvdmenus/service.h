// The DVD menu service: runs the capture engine on a prepared DVD release's VIDEO_TS folder,
// writes the screens as PNG files into the release working folder and replaces the release's
// DVD menu screenshots; lists and deletes them. FFmpeg is probed once per executable identity.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/logger.h"
#include "api/repository.h"
#include "api/services.h"
#include "dvdvideo/engine/engine.h"
#include "dvdvideo/render/render.h"

namespace pomex::services::dvdmenus {

inline constexpr int64_t kSchemaVersion = 1;
inline constexpr int64_t kMaxItems = 32;
inline constexpr std::chrono::seconds kProcessTimeout{30};
inline constexpr const char* kLanguage = "en";

using executableResolverFunc = std::function<Result<std::string>()>;
using captureDirectoryFunc = std::function<std::pair<dvdvideo::engine::Result, Error>(
    const Context&, const std::string&, dvdvideo::render::Runner*, const std::string&, dvdvideo::engine::Options)>;

struct Dependencies {
  std::shared_ptr<api::Logger> logger;
  std::string tmpRoot;
  std::shared_ptr<api::MetadataRepository> repo;
  std::shared_ptr<api::ScreenshotLifecycleRepository> lifecycle;
  std::shared_ptr<dvdvideo::render::Runner> runner;
  executableResolverFunc resolveExecutable;
  captureDirectoryFunc captureDirectory;                 // absent: the engine's CaptureDirectory
  std::function<Status(const std::string&)> removeFile;  // absent: the file system's remove
};

class Service final : public api::DVDMenuService {
 public:
  explicit Service(Dependencies deps);

  Result<api::DVDMenuEngineInfo> Capability(const Context& ctx) override;
  Result<api::DVDMenuCaptureResult> Capture(const Context& ctx, api::PreparedMetadata meta, int64_t maxItems) override;
  Status Delete(const Context& ctx, api::PreparedMetadata meta, std::string imagePath) override;
  Result<std::vector<api::ScreenshotImage>> List(const Context& ctx, api::PreparedMetadata meta) override;

  // The capture result travels with a capture error: find it with errors::As<CaptureError>.
  class CaptureError;

 private:
  struct executableIdentity {
    std::string path;
    int64_t size = 0;
    int64_t modTime = 0;
    bool operator==(const executableIdentity&) const = default;
  };
  struct capabilityAnswer {
    api::DVDMenuEngineInfo info;
    dvdvideo::render::Capability capability;
    std::string executable;
    Error err;
    // The FFmpeg runs but lacks the dvdvideo demuxer: frames come from the menu VOB sectors.
    bool sectorPath = false;
  };
  capabilityAnswer resolveCapability(const Context& ctx);

  Dependencies d_;
  std::mutex capabilityMu_;
  struct {
    executableIdentity identity;
    dvdvideo::render::Capability capability;
    bool valid = false;
  } capabilityCache_;
};

class Service::CaptureError final : public ErrorNode {
 public:
  CaptureError(Error cause, api::DVDMenuCaptureResult result) : cause_(std::move(cause)), result_(std::move(result)) {}
  std::string Message() const override { return cause_.Message(); }
  std::vector<Error> Unwrap() const override { return {cause_}; }
  const api::DVDMenuCaptureResult& result() const { return result_; }

 private:
  Error cause_;
  api::DVDMenuCaptureResult result_;
};

std::shared_ptr<api::DVDMenuService> NewService(Dependencies deps);

// Exposed for their tests.
std::vector<std::string> missingFFmpegOptions(const Error& probeErr);
Result<std::string> resolveVideoTSDirectory(const std::string& sourcePath);
bool managedChildPath(const std::string& folder, const std::string& path);

}  // namespace pomex::services::dvdmenus

// The screenshot service: plans the frames of a release, captures them with FFmpeg into the
// release working folder, renders preview frames, deletes images and stores the final choice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/repository.h"
#include "api/services.h"
#include "config/config.h"
#include "services/screenshots/ffmpeg.h"
#include "services/screenshots/files.h"

namespace pomex::services::screenshots {

// Tries of a database write that meets a busy database, and the unit of the wait after try k.
inline constexpr int kSQLiteBusyTries = 3;
inline constexpr std::chrono::milliseconds kSQLiteBusyBackoff{50};

struct ServiceOptions {
  // The FFmpeg the settings name (an absolute path); blank looks "ffmpeg" up on PATH.
  std::string FFmpegPath;
  // The image-host key of a tracker image URL; without one the links carry no host.
  HostKeyFunc HostKey;
  // Runs FFmpeg; the child-process runner when absent.
  std::shared_ptr<Runner> CommandRunner;
};

class Service final : public api::ScreenshotService {
 public:
  Service(config::Config cfg, std::shared_ptr<api::Logger> logger, std::string tmpRoot,
          std::shared_ptr<api::MetadataRepository> repo, ServiceOptions opts);

  Result<api::ScreenshotResult> Capture(const Context& ctx, api::PreparedMetadata meta,
                                        std::vector<api::ScreenshotSelection> selections,
                                        api::ScreenshotPurpose purpose) override;
  Status Delete(const Context& ctx, api::PreparedMetadata meta, std::string imagePath) override;
  Result<api::ScreenshotPlan> Plan(const Context& ctx, api::PreparedMetadata meta, int64_t count) override;
  Result<api::ScreenshotPreview> PreviewFrame(const Context& ctx, api::PreparedMetadata meta, double seconds) override;
  Status SaveFinalSelections(const Context& ctx, api::PreparedMetadata meta,
                             std::vector<api::ScreenshotImage> images) override;

  // The stored final choice that still has its file inside dir, by order.
  std::vector<api::ScreenshotImage> loadFinalSelections(const Context& ctx, const std::string& dir,
                                                        const api::PreparedMetadata& meta);
  void removeTrackerImageReference(const Context& ctx, const std::string& dir, const std::string& target,
                                   const api::PreparedMetadata& meta);

 private:
  Result<api::ScreenshotPlan> plan(const Context& ctx, const api::PreparedMetadata& meta, int64_t count);
  Result<api::ScreenshotResult> capture(const Context& ctx, const api::PreparedMetadata& meta,
                                        const std::vector<api::ScreenshotSelection>& selections,
                                        const api::ScreenshotPurpose& purpose);
  Result<api::ScreenshotPreview> preview(const Context& ctx, const api::PreparedMetadata& meta, double seconds);
  Result<std::string> resolveFFmpeg() const;

  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  std::string tmpRoot_;
  std::shared_ptr<Runner> runner_;
  std::shared_ptr<api::MetadataRepository> repo_;
  ServiceOptions opts_;
};

std::shared_ptr<Service> NewServiceWithRepo(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                            std::string tmpRoot, std::shared_ptr<api::MetadataRepository> repo,
                                            ServiceOptions opts = {});

// Waits between tries; SleepContext unless a test replaces it.
using retrySleeper = std::function<Status(const Context&, std::chrono::milliseconds)>;
Status retrySQLiteBusy(const Context& ctx, int tries, const std::function<Status()>& write,
                       const retrySleeper& sleeper = {});

}  // namespace pomex::services::screenshots

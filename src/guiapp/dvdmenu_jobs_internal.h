// The DVD-menu capture job controller: the menu screens of a DVD-Video release captured as a
// background job on a run core of its own, followed through "dvdmenu:job:<id>" snapshots, and
// the release's captured menu images listed and deleted on the main core.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/progress.h"
#include "api/request.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"
#include "guiapp/dvdmenu_jobs.h"
#include "guiapp/job_table_internal.h"

namespace pomex::guiapp::internal {

// A job is finished when its status is exactly completed, failed or canceled.
bool isDVDMenuJobTerminal(std::string_view status);

struct dvdMenuCaptureJob;

class DVDMenuJobController : public AppController {
 public:
  explicit DVDMenuJobController(AppRuntime& rt);
  ~DVDMenuJobController();

  Result<std::string> StartDVDMenuCapture(const std::string& path, const api::ExternalIDOverrides& overrides,
                                          const api::ReleaseNameOverrides& nameOverrides);
  Result<DVDMenuCaptureSnapshot> GetDVDMenuCaptureSnapshot(const std::string& jobID);
  Status CancelDVDMenuCapture(const std::string& jobID);
  Result<std::vector<api::ScreenshotImage>> ListDVDMenuScreenshots(const std::string& path,
                                                                   const api::ExternalIDOverrides& overrides,
                                                                   const api::ReleaseNameOverrides& nameOverrides);
  Status DeleteDVDMenuScreenshot(const std::string& path, const api::ExternalIDOverrides& overrides,
                                 const api::ReleaseNameOverrides& nameOverrides, const std::string& imagePath);
  // Cancels every job, waits for its task and empties the table.
  void stopAllDVDMenuJobs();

  void bindMethods(MethodTable& t) override;

 private:
  void runDVDMenuCaptureJob(const Context& jobCtx, const Context& eventCtx,
                            const std::shared_ptr<dvdMenuCaptureJob>& job);
  static void applyDVDMenuCaptureProgress(const Context& eventCtx, dvdMenuCaptureJob& job,
                                          const api::DVDMenuProgressUpdate& update);

  JobTable<dvdMenuCaptureJob> dvdMenus_;
};

}  // namespace pomex::guiapp::internal

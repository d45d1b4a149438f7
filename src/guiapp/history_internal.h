// The history controller: the list and overview of stored releases, read straight from the
// shared repository so that they work while the core is unavailable, and the deletion of a
// release, which goes through the core.
#pragma once

#include <string>
#include <vector>

#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"
#include "guiapp/app_internal.h"

namespace pomex::guiapp::internal {

class HistoryController : public AppController {
 public:
  using AppController::AppController;

  Result<std::vector<api::HistoryEntry>> ListHistory();
  Result<api::HistoryOverview> GetHistoryOverview(const std::string& sourcePath);
  Status DeleteHistoryRelease(const std::string& sourcePath);

  void bindMethods(MethodTable& t) override;

 private:
  Status requireHistoryRepo() const;
  Result<std::vector<api::HistoryEntry>> listHistoryFromRepo(const Context& ctx);
  Result<api::HistoryOverview> getHistoryOverviewFromRepo(const Context& ctx, const std::string& sourcePath);
};

}  // namespace pomex::guiapp::internal

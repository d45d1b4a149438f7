// The history controller: the list and overview of stored releases, read straight from the
// shared repository so that they work while the core is unavailable, and the deletion of a
// release, which goes through the core.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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
  // Called as the history of a release (or of all when the path is empty) is read, and must not
  // wait: it tells the client reader that a page shows those uploads.
  void setBeforeRead(std::function<void(std::string_view sourcePath)> f) { beforeRead_ = std::move(f); }
  // Whether the client reader has read the answers kept with a stored record since the program
  // started; the overview says of the others that their clients were not read yet.
  void setClientsRead(std::function<bool(int64_t recordID)> f) { clientsRead_ = std::move(f); }

 private:
  std::function<void(std::string_view)> beforeRead_;
  std::function<bool(int64_t)> clientsRead_;
  // Says on each stored upload that keeps clients' answers whether they were read since the start,
  // and whether its torrent can be handed to them again.
  void markStoredClients(const Context& ctx, api::HistoryOverview& o) const;
  Status requireHistoryRepo() const;
  Result<std::vector<api::HistoryEntry>> listHistoryFromRepo(const Context& ctx);
  Result<api::HistoryOverview> getHistoryOverviewFromRepo(const Context& ctx, const std::string& sourcePath);
};

}  // namespace pomex::guiapp::internal

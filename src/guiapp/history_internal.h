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
  // Called before the history of a release (or of all when the path is empty) is read: what the
  // program's own finished uploads hold in the clients is read again into the stored records.
  void setBeforeRead(std::function<void(std::string_view sourcePath)> f) { beforeRead_ = std::move(f); }

 private:
  std::function<void(std::string_view)> beforeRead_;
  Status requireHistoryRepo() const;
  // Asks the clients again about the torrents of the stored uploads of the release at sourcePath
  // (of every release when it is empty), kept with their records from an earlier program or this
  // one: each record follows what they say now.
  void readStoredClientAnswers(const std::string& sourcePath);
  Result<std::vector<api::HistoryEntry>> listHistoryFromRepo(const Context& ctx);
  Result<api::HistoryOverview> getHistoryOverviewFromRepo(const Context& ctx, const std::string& sourcePath);
};

}  // namespace pomex::guiapp::internal

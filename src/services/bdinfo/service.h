// How the rest of the system gets BDInfo-format reports: one playlist's report (full or summary
// only) or the whole disc's, each written to a file, and a few values read back from a report.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "api/logger.h"
#include "api/progress.h"
#include "base/context.h"
#include "base/error.h"
#include "services/bdinfo/progress.h"

namespace pomex::bdinfo {
struct ProgressEvent;
struct RunResult;
}  // namespace pomex::bdinfo

namespace pomex::services::bdinfo {

struct ScanResult {
  std::string ReportPath;
  std::string ReportText;
};

struct RunRequest {
  std::string BDMVPath;
  std::string PlaylistName;  // empty: the whole disc
  std::string ReportPath;
  ProgressReporter Reporter;
  bool SummaryOnly = false;
};
using Runner = std::function<Result<pomex::bdinfo::RunResult>(const Context&, const RunRequest&)>;

// The runner every report goes through; replaceable for tests.
Runner& CurrentRunner();
Result<pomex::bdinfo::RunResult> DefaultRunner(const Context& ctx, const RunRequest& req);

class Service {
 public:
  explicit Service(std::shared_ptr<api::Logger> logger);

  Result<std::string> ExecuteForPlaylist(const Context& ctx, const std::string& bdmvPath, const std::string& playlist,
                                         const std::string& reportPath, bool summaryOnly) const;
  Result<ScanResult> ExecuteFullScan(const Context& ctx, const std::string& bdmvPath,
                                     const std::string& outputDir) const;
  Result<std::map<std::string, std::string>> ParseOutput(const std::string& reportPath) const;

 private:
  Result<ScanResult> execute(const Context& ctx, const std::string& bdmvPath, const std::string& playlist,
                             const std::string& reportPath, bool summaryOnly) const;
  std::shared_ptr<api::Logger> logger_;
};

std::shared_ptr<Service> New(std::shared_ptr<api::Logger> logger);

std::string NormalizePlaylistSelector(std::string_view selector);
// One human-readable line for an analyser event; empty when the event gives none.
std::string ProgressLine(const pomex::bdinfo::ProgressEvent& e);
// A "stream" event as the metadata preview's progress: files and bytes read of the disc.
api::MetadataProgressUpdate DiscReadProgress(const pomex::bdinfo::ProgressEvent& e);

}  // namespace pomex::services::bdinfo

#include "paths/bdmv_summary.h"

#include "base/files.h"
#include "paths/release.h"

namespace pomex::paths {

Result<std::shared_ptr<discparse::BDInfo>> ReadBDMVSummary(std::string_view dir, std::string_view playlist,
                                                           std::string_view sourcePath) {
  const std::string path = BDMVSummaryPath(dir, playlist);
  if (path.empty()) return std::shared_ptr<discparse::BDInfo>();
  POMEX_ASSIGN_OR_RETURN(std::string summary, files::ReadFile(path, kMaxBDMVSummaryBytes));
  // The whole report is optional: without it the summary still names the streams.
  std::string report = files::ReadFile(BDMVFullSummaryPath(dir, playlist), kMaxBDMVSummaryBytes).value_or("");
  return discparse::ParseStoredBDInfoSummary(summary, report, sourcePath);
}

}  // namespace pomex::paths

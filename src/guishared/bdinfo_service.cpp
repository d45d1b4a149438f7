/*
 * Adapts the Blu-ray report service to the set of callables that metadata preparation takes. Every
 * lambda shares ownership of the one service, so it lives as long as the last callable that refers
 * to it.
 */
#include "guishared/bdinfo_service.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "services/bdinfo/service.h"

namespace pomex::guishared {

std::shared_ptr<metadata::BDInfoService> NewBDInfoService(std::shared_ptr<api::Logger> logger) {
  std::shared_ptr<services::bdinfo::Service> svc = services::bdinfo::New(std::move(logger));
  auto out = std::make_shared<metadata::BDInfoService>();
  out->ExecuteForPlaylist = [svc](const Context& ctx, const std::string& bdmvDir, const std::string& playlist,
                                  const std::string& reportFile, bool summaryOnly) {
    return svc->ExecuteForPlaylist(ctx, bdmvDir, playlist, reportFile, summaryOnly);
  };
  out->ExecuteFullScan = [svc](const Context& ctx, const std::string& bdmvDir,
                               const std::string& outDir) -> Result<metadata::BDInfoScanResult> {
    // On failure the macro returns the service's error from the lambda; on success the strings are
    // moved into the metadata layer's own result type.
    POMEX_ASSIGN_OR_RETURN(services::bdinfo::ScanResult r, svc->ExecuteFullScan(ctx, bdmvDir, outDir));
    return metadata::BDInfoScanResult{std::move(r.ReportPath), std::move(r.ReportText)};
  };
  out->ParseOutput = [svc](const std::string& reportFile) -> Result<api::AnyMap> {
    POMEX_ASSIGN_OR_RETURN(auto values, svc->ParseOutput(reportFile));
    // Starts as an empty object, because a default json value is null and would stay null if
    // nothing was parsed.
    json::Value object = json::Value::object();
    for (auto& [key, value] : values) object[key] = std::move(value);
    return api::AnyMap::FromValue(object);
  };
  return out;
}

}  // namespace pomex::guishared

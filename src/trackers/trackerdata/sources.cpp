#include "trackers/trackerdata/sources.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::trackerdata {

std::vector<std::string> LookupSourceRegistry::ConfiguredElsewhere(const config::Config& cfg) const {
  std::vector<std::string> out;
  for (const auto& [id, row] : rows_.Rows()) {
    if (row.configuredElsewhere && row.configuredElsewhere(cfg)) out.push_back(id);
  }
  return out;
}

LookupSourceRegistry& LookupSources() {
  static LookupSourceRegistry registry;
  return registry;
}

std::string SiteLookupURL(const config::Config& cfg, std::string_view tracker, std::string_view path) {
  namespace kit = trackers::impl::commonhttp;
  const config::TrackerConfig* tc = TrackerCfg(cfg, tracker);
  return kit::JoinURL(kit::BaseURL(tracker, tc ? std::string_view(tc->URL) : std::string_view()), path);
}

}  // namespace pomex::trackers::trackerdata

#include "trackers/trackerdata/sources.h"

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

}  // namespace pomex::trackers::trackerdata

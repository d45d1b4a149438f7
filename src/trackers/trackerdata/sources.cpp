/*
 * Holds the process-wide registry that joins registered lookups and description cleaners with what
 * a caller supplies, and builds site addresses from the settings.
 */
#include "trackers/trackerdata/sources.h"

#include "trackers/impl/commonhttp/sites.h"
#include "trackers/trackerdata/lookup_kit.h"

namespace pomex::trackers::trackerdata {

std::vector<std::string> LookupSourceRegistry::ConfiguredElsewhere(const config::Config& cfg) const {
  std::vector<std::string> out;
  for (const auto& [id, row] : rows_.Rows()) {
    // The function is tested first because calling an empty std::function throws.
    if (row.configuredElsewhere && row.configuredElsewhere(cfg)) out.push_back(id);
  }
  return out;
}

void LookupSourceRegistry::RegisterUnit3DCleaners(DescriptionCleaner body, DescriptionCleaner images) {
  std::unique_lock lock(unit3dMu_);
  unit3dBody_ = std::move(body);
  unit3dImages_ = std::move(images);
}

// A cleaner the caller gave wins; registered ones only fill the gaps, which is also why
// try_emplace is used below.
DescriptionCleaners LookupSourceRegistry::WithRegisteredCleaners(DescriptionCleaners given) const {
  {
    std::shared_lock lock(unit3dMu_);
    if (!given.unit3dBody) given.unit3dBody = unit3dBody_;
    if (!given.unit3dImages) given.unit3dImages = unit3dImages_;
  }
  for (auto& [id, clean] : cleaners_.Rows()) given.sites.try_emplace(id, std::move(clean));
  return given;
}

LookupSourceRegistry& LookupSources() {
  // Built on first use, so initialisers in other source files can call this at start-up.
  static LookupSourceRegistry registry;
  return registry;
}

std::string SiteLookupURL(const config::Config& cfg, std::string_view tracker, std::string_view path) {
  namespace kit = trackers::impl::commonhttp;
  const config::TrackerConfig* tc = TrackerCfg(cfg, tracker);
  // Without a settings record an empty address is passed and BaseURL chooses.
  return kit::JoinURL(kit::BaseURL(tracker, tc ? std::string_view(tc->URL) : std::string_view()), path);
}

}  // namespace pomex::trackers::trackerdata

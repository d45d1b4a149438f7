/*
 * Joins two sources: the ids registered at run time through IDs() and the addresses in the
 * embedded default config. An id counts as a known tracker when both have it. The registry is read
 * on each call, while the address map is built once and kept, so an id registered later is still
 * picked up.
 */
#include "trackers/unit3dmeta/unit3dmeta.h"

#include <cstdio>
#include <map>

#include "base/strings.h"
#include "base/sync.h"
#include "base/tracker_id.h"
#include "config/config.h"
#include "logging/sanitize.h"

namespace pomex::trackers::unit3dmeta {

namespace {

// Every tracker's `url` in the embedded defaults; the registered ids pick theirs from it.
const std::map<std::string, std::string, std::less<>>& defaultURLs() {
  // The lambda runs once, on the first call. If the defaults fail to load, the empty map stays for
  // the rest of the process and BaseURL answers nullopt for every id.
  static const std::map<std::string, std::string, std::less<>> urls = [] {
    std::map<std::string, std::string, std::less<>> out;
    auto cfg = config::LoadEmbeddedDefaultConfig();
    if (!cfg || cfg->Trackers.Trackers.empty()) {
      std::string why = cfg ? std::string("no trackers configured") : cfg.error().Message();
      std::fprintf(stderr, "unit3dmeta: error loading embedded default config: %s\n",
                   logging::SanitizeMessage(why).c_str());
      return out;
    }
    for (const auto& [id, tc] : cfg->Trackers.Trackers) {
      std::string key = NormalizeTrackerID(id);
      // A blank url is left out, so a key in the map implies an address. When two ids normalize to
      // the same key, emplace keeps the first.
      if (!key.empty() && !strings::TrimSpace(tc.URL).empty()) out.emplace(std::move(key), tc.URL);
    }
    return out;
  }();
  return urls;
}

}  // namespace

// Built on first use, so code that registers ids during static initialization finds it ready
// whatever the order.
IDRegistry& IDs() {
  static IDRegistry registry;
  return registry;
}

std::vector<std::string> Trackers() {
  std::vector<std::string> out;
  const auto& urls = defaultURLs();
  for (const auto& [id, _] : IDs().Rows())
    if (urls.contains(id)) out.push_back(id);
  return out;
}

std::optional<std::string> BaseURL(std::string_view id) {
  std::string key = NormalizeTrackerID(id);
  if (key.empty() || !IDs().Find(key)) return std::nullopt;
  const auto& urls = defaultURLs();
  auto it = urls.find(key);
  if (it == urls.end()) return std::nullopt;
  return it->second;
}

bool IsKnown(std::string_view id) { return BaseURL(id).has_value(); }

}  // namespace pomex::trackers::unit3dmeta

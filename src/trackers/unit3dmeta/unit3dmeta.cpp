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

const std::map<std::string, std::string>& table() {
  static const std::map<std::string, std::string> urls = [] {
    std::map<std::string, std::string> out;
    auto cfg = config::LoadEmbeddedDefaultConfig();
    if (!cfg || cfg->Trackers.Trackers.empty()) {
      std::string why = cfg ? std::string("no trackers configured") : cfg.error().Message();
      std::fprintf(stderr, "unit3dmeta: error loading embedded default config: %s\n",
                   logging::SanitizeMessage(why).c_str());
      return out;
    }
    for (std::string_view id : kUnit3DIDs) {
      auto it = cfg->Trackers.Trackers.find(std::string(id));
      if (it != cfg->Trackers.Trackers.end() && !strings::TrimSpace(it->second.URL).empty())
        out.emplace(std::string(id), it->second.URL);
    }
    return out;
  }();
  return urls;
}

}  // namespace

std::vector<std::string> Trackers() {
  std::vector<std::string> out;
  for (const auto& [id, _] : table()) out.push_back(id);
  return out;
}

std::optional<std::string> BaseURL(std::string_view id) {
  std::string key = NormalizeTrackerID(id);
  if (key.empty()) return std::nullopt;
  auto it = table().find(key);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

bool IsKnown(std::string_view id) { return BaseURL(id).has_value(); }

}  // namespace pomex::trackers::unit3dmeta

// The ZQ_ environment overrides, applied in memory only.
#include <cstdlib>
#include <functional>
#include <variant>

#include "base/strings.h"
#include "config/internal.h"

namespace pomex::config {
namespace {

enum class Conv { kAsGiven, kTrimmed, kList, kInt, kBool };

std::optional<bool> ParseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
  return std::nullopt;
}

std::optional<int64_t> ParseInt(const std::string& v) {
  if (v.empty()) return std::nullopt;
  size_t i = (v[0] == '+' || v[0] == '-') ? 1 : 0;
  if (i == v.size()) return std::nullopt;
  for (size_t j = i; j < v.size(); ++j) {
    if (v[j] < '0' || v[j] > '9') return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v.c_str(), &end, 10);
  if (errno != 0) return std::nullopt;
  return static_cast<int64_t>(n);
}

}  // namespace

void ApplyEnvOverrides(Config* cfg) {
  if (cfg == nullptr) return;
  using Target = std::variant<std::string*, std::vector<std::string>*, int64_t*, bool*>;
  struct Override {
    const char* name;
    Conv conv;
    Target target;
  };
  auto& a = cfg->ArrIntegration;
  const Override overrides[] = {
      {"ZQ_DEFAULT_TMDB_API", Conv::kAsGiven, &cfg->MainSettings.TMDBAPI},
      {"ZQ_DEFAULT_SCREENS", Conv::kInt, &cfg->ScreenshotHandling.Screens},
      {"ZQ_DEFAULT_ONLY_ID", Conv::kBool, &cfg->Metadata.OnlyID},
      {"ZQ_DEFAULT_KEEP_IMAGES", Conv::kBool, &cfg->Metadata.KeepImages},
      {"ZQ_TRACKERS_DEFAULT", Conv::kList, &cfg->Trackers.DefaultTrackers},
      {"ZQ_TRACKERS_PREFERRED", Conv::kTrimmed, &cfg->Trackers.PreferredTracker},
      {"ZQ_DEFAULT_DB_PATH", Conv::kTrimmed, &cfg->MainSettings.DBPath},
      {"ZQ_DEFAULT_TORRENT_CLIENT", Conv::kTrimmed, &cfg->ClientSetup.DefaultClient},
      {"ZQ_DEFAULT_SEARCHING_CLIENT_LIST", Conv::kList, &cfg->ClientSetup.SearchClients},
      {"ZQ_DEFAULT_PREFER_MAX_16_TORRENT", Conv::kBool, &cfg->TorrentCreation.PreferMax16},
      {"ZQ_SONARR_USE", Conv::kBool, &a.UseSonarr},
      {"ZQ_SONARR_URL", Conv::kTrimmed, &a.SonarrURL},
      {"ZQ_SONARR_API_KEY", Conv::kAsGiven, &a.SonarrAPIKey},
      {"ZQ_SONARR_URL_1", Conv::kTrimmed, &a.SonarrURL1},
      {"ZQ_SONARR_API_KEY_1", Conv::kAsGiven, &a.SonarrAPIKey1},
      {"ZQ_SONARR_URL_2", Conv::kTrimmed, &a.SonarrURL2},
      {"ZQ_SONARR_API_KEY_2", Conv::kAsGiven, &a.SonarrAPIKey2},
      {"ZQ_SONARR_URL_3", Conv::kTrimmed, &a.SonarrURL3},
      {"ZQ_SONARR_API_KEY_3", Conv::kAsGiven, &a.SonarrAPIKey3},
      {"ZQ_RADARR_USE", Conv::kBool, &a.UseRadarr},
      {"ZQ_RADARR_URL", Conv::kTrimmed, &a.RadarrURL},
      {"ZQ_RADARR_API_KEY", Conv::kAsGiven, &a.RadarrAPIKey},
      {"ZQ_RADARR_URL_1", Conv::kTrimmed, &a.RadarrURL1},
      {"ZQ_RADARR_API_KEY_1", Conv::kAsGiven, &a.RadarrAPIKey1},
      {"ZQ_RADARR_URL_2", Conv::kTrimmed, &a.RadarrURL2},
      {"ZQ_RADARR_API_KEY_2", Conv::kAsGiven, &a.RadarrAPIKey2},
      {"ZQ_RADARR_URL_3", Conv::kTrimmed, &a.RadarrURL3},
      {"ZQ_RADARR_API_KEY_3", Conv::kAsGiven, &a.RadarrAPIKey3},
  };
  for (const Override& o : overrides) {
    const char* raw = std::getenv(o.name);
    if (raw == nullptr || *raw == '\0') continue;
    const std::string value = raw;
    switch (o.conv) {
      case Conv::kAsGiven:
        *std::get<std::string*>(o.target) = value;
        break;
      case Conv::kTrimmed:
        *std::get<std::string*>(o.target) = std::string(strings::TrimSpace(value));
        break;
      case Conv::kList:
        *std::get<std::vector<std::string>*>(o.target) = splitCSV(value);
        break;
      case Conv::kInt:
        if (auto n = ParseInt(value)) *std::get<int64_t*>(o.target) = *n;
        break;
      case Conv::kBool:
        if (auto b = ParseBool(value)) *std::get<bool*>(o.target) = *b;
        break;
    }
  }
}

}  // namespace pomex::config

#include "core/signature_internal.h"

#include <optional>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"

namespace pomex::core {

namespace {

class Parts {
 public:
  void add(std::string_view key, const std::optional<int64_t>& v) {
    if (v) push(key, Sprintf("%d", *v));
  }
  void add(std::string_view key, const std::optional<bool>& v) {
    if (v) push(key, *v ? "true" : "false");
  }
  void add(std::string_view key, const std::optional<std::string>& v) {
    if (v) push(key, Sprintf("%q", *v));
  }
  void addList(std::string_view key, const std::vector<int64_t>& v) {
    if (v.empty()) return;
    std::vector<std::string> texts;
    for (auto n : v) texts.push_back(Sprintf("%d", n));
    push(key, strings::Join(texts, ","));
  }
  void addList(std::string_view key, const std::vector<std::string>& v) {
    if (v.empty()) return;
    std::vector<std::string> texts;
    for (const auto& s : v) texts.push_back(Sprintf("%q", s));
    push(key, strings::Join(texts, ","));
  }
  std::string text() const { return strings::Join(parts_, "|"); }

 private:
  void push(std::string_view key, std::string value) { parts_.push_back(std::string(key) + "=" + value); }
  std::vector<std::string> parts_;
};

}  // namespace

std::string overrideSignature(const api::ExternalIDOverrides& ids, const api::TrackerConfigOverrides& tracker,
                              const api::ReleaseNameOverrides& rn, const api::MetadataOverrides& md,
                              const api::TIKOverrides& tik, const api::ClientOverrides& client,
                              const api::TorrentOverrides& torrent, const api::ImageHostOverrides& image,
                              const api::ScreenshotOverrides* shots) {
  Parts p;
  p.add("tmdb", ids.TMDBID);
  p.add("imdb", ids.IMDBID);
  p.add("tvdb", ids.TVDBID);
  p.add("tvmaze", ids.TVmazeID);
  p.add("mal", ids.MALID);
  p.add("anon", tracker.Anon);
  p.add("draft", tracker.Draft);
  p.add("modq", tracker.ModQ);
  p.add("channel", tracker.Channel);
  p.add("rn_category", rn.Category);
  p.add("rn_type", rn.Type);
  p.add("rn_source", rn.Source);
  p.add("rn_resolution", rn.Resolution);
  p.add("rn_tag", rn.Tag);
  p.add("rn_service", rn.Service);
  p.add("rn_edition", rn.Edition);
  p.add("rn_season", rn.Season);
  p.add("rn_episode", rn.Episode);
  p.add("rn_episode_title", rn.EpisodeTitle);
  p.add("rn_manual_year", rn.ManualYear);
  p.add("rn_manual_date", rn.ManualDate);
  p.add("rn_use_season_episode", rn.UseSeasonEpisode);
  p.add("rn_no_season", rn.NoSeason);
  p.add("rn_no_year", rn.NoYear);
  p.add("rn_no_aka", rn.NoAKA);
  p.add("rn_no_tag", rn.NoTag);
  p.add("rn_no_edition", rn.NoEdition);
  p.add("rn_no_dub", rn.NoDub);
  p.add("rn_no_dual", rn.NoDual);
  p.add("rn_dual_audio", rn.DualAudio);
  p.add("rn_region", rn.Region);
  p.add("md_distributor", md.Distributor);
  p.add("md_original_language", md.OriginalLanguage);
  p.add("md_personal_release", md.PersonalRelease);
  p.add("md_commentary", md.Commentary);
  p.add("md_webdv", md.WebDV);
  p.add("md_stream_optimized", md.StreamOptimized);
  p.add("md_anime", md.Anime);
  p.add("tik_foreign", tik.Foreign);
  p.add("tik_opera", tik.Opera);
  p.add("tik_asian", tik.Asian);
  p.add("tik_disc_type", tik.DiscType);
  p.add("client", client.Client);
  p.add("qbit_category", client.QbitCategory);
  p.add("qbit_tag", client.QbitTag);
  p.add("force_recheck", client.ForceRecheck);
  p.add("torrent_infohash", torrent.InfoHash);
  p.add("torrent_max_piece_mib", torrent.MaxPieceSizeMiB);
  p.add("torrent_no_hash", torrent.NoHash);
  p.add("torrent_rehash", torrent.Rehash);
  p.add("image_host", image.PreferredHost);
  p.add("image_skip_upload", image.SkipUpload);
  if (shots) {
    p.addList("manual_frames", shots->ManualFrames);
    p.addList("comparison_paths", shots->ComparisonPaths);
    p.add("comparison_primary", shots->ComparisonPrimaryIndex);
    p.addList("menu_paths", shots->MenuPaths);
  }
  return p.text();
}

api::ExternalIDSelection resolveExternalIDSelection(const std::map<std::string, api::ExternalIDSelection>& selections,
                                                    std::string_view sourcePath) {
  std::string path(sourcePath);
  if (auto it = selections.find(path); it != selections.end()) return it->second;
  std::string cleaned = pathutil::Clean(path);
  if (auto it = selections.find(cleaned); it != selections.end()) return it->second;
  for (const auto& [key, sel] : selections) {
    if (pathutil::Clean(key) == cleaned) return sel;
  }
  return {};
}

api::ExternalIDOverrides mergeExternalIDOverrides(api::ExternalIDOverrides o, const api::ExternalIDSelection& s) {
  if (s.TMDBID) o.TMDBID = s.TMDBID;
  if (s.IMDBID) o.IMDBID = s.IMDBID;
  if (s.TVDBID) o.TVDBID = s.TVDBID;
  if (s.TVmazeID) o.TVmazeID = s.TVmazeID;
  if (s.MALID) o.MALID = s.MALID;
  return o;
}

bool hasExternalIDOverrides(const api::ExternalIDOverrides& ids) {
  return ids.TMDBID || ids.IMDBID || ids.TVDBID || ids.TVmazeID || ids.MALID;
}

api::ExternalIDOverrides effectiveExternalIDOverrides(const api::Request& req, std::string_view sourcePath) {
  return mergeExternalIDOverrides(req.ExternalIDOverrides,
                                  resolveExternalIDSelection(req.ExternalIDSelections, sourcePath));
}

std::string requestOverrideSignature(const api::Request& req, std::string_view sourcePath) {
  return overrideSignature(effectiveExternalIDOverrides(req, sourcePath), req.TrackerConfigOverrides,
                           req.ReleaseNameOverrides, req.MetadataOverrides, req.TrackerSiteOverrides.TIK,
                           req.ClientOverrides, req.TorrentOverrides, req.ImageHostOverrides,
                           &req.ScreenshotOverrides);
}

std::string metaOverrideSignature(const api::PreparedMetadata& meta) {
  return overrideSignature(meta.ExternalIDOverrides, meta.TrackerConfigOverrides, meta.ReleaseNameOverrides,
                           meta.MetadataOverrides, meta.TrackerSiteOverrides.TIK, meta.ClientOverrides,
                           meta.TorrentOverrides, meta.ImageHostOverrides, &meta.ScreenshotOverrides);
}

}  // namespace pomex::core

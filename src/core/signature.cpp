/*
 * Turns the overrides of a request or of a prepared record into one text, so that equal overrides
 * give equal text and a cached record can be matched to a request. Both entry points end in
 * overrideSignature, which fixes the keys, their order and their spelling; a change there affects
 * both sides alike. For a request, the external ids chosen for the path are first merged over the
 * request's general ones. A record's ids are taken as they stand. The functions share no state and
 * work on their arguments alone.
 */
#include "core/signature_internal.h"

#include <optional>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/format.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"

namespace pomex::core {

namespace {

// Each set part is written even when its value is empty, false or zero: "set to nothing" is an
// override of its own and must not share a cache entry with "unset".
class Parts {
 public:
  // The test is whether the optional is set, not what it holds: an id of 0 adds "tmdb=0", while an
  // unset one adds nothing.
  void add(std::string_view key, const std::optional<int64_t>& v) {
    if (v) push(key, Sprintf("%d", *v));
  }
  void add(std::string_view key, const std::optional<bool>& v) {
    if (v) push(key, *v ? "true" : "false");
  }
  // Blanks around the text do not count, so " x " and "x" give the same part. With lower set,
  // letter case does not count either. A value of blanks alone still adds its key, as in "tag=".
  void add(std::string_view key, const std::optional<std::string>& v, bool lower = false) {
    if (!v) return;
    std::string text(strings::TrimSpace(*v));
    push(key, lower ? strings::ToLower(text) : text);
  }
  // A vector has no separate unset state, so an empty one adds nothing. Frames 30 and 7 give "[30
  // 7]"; the order is kept, so 7 and 30 give another signature.
  void addFrames(std::string_view key, const std::vector<int64_t>& v) {
    if (v.empty()) return;
    std::vector<std::string> texts;
    for (auto n : v) texts.push_back(Sprintf("%d", n));
    push(key, "[" + strings::Join(texts, " ") + "]");
  }
  // Paths go in as given, neither trimmed nor cleaned, and their order counts.
  void addPaths(std::string_view key, const std::vector<std::string>& v) {
    if (!v.empty()) push(key, strings::Join(v, ","));
  }
  std::string text() const { return strings::Join(parts_, "|"); }

 private:
  void push(std::string_view key, std::string value) { parts_.push_back(std::string(key) + "=" + value); }
  std::vector<std::string> parts_;
};

}  // namespace

// An override that has no line here does not affect the signature: two requests that differ in it
// alone would look the same to the cache. With a TMDB id of 5 and noTag set to false the result is
// "tmdb=5|noTag=false".
std::string overrideSignature(const api::ExternalIDOverrides& ids, const api::TrackerConfigOverrides& tracker,
                              const api::ReleaseNameOverrides& rn, const api::MetadataOverrides& md,
                              const api::TrackerSiteOverrides& site, const api::ClientOverrides& client,
                              const api::TorrentOverrides& torrent, const api::ImageHostOverrides& image,
                              const api::ScreenshotOverrides* shots) {
  Parts p;
  p.add("tmdb", ids.TMDBID);
  p.add("imdb", ids.IMDBID);
  p.add("tvdb", ids.TVDBID);
  p.add("tvmaze", ids.TVmazeID);
  p.add("mal", ids.MALID);
  p.add("category", rn.Category);
  p.add("type", rn.Type);
  p.add("source", rn.Source);
  p.add("res", rn.Resolution);
  p.add("tag", rn.Tag);
  p.add("service", rn.Service);
  p.add("edition", rn.Edition);
  p.add("season", rn.Season);
  p.add("episode", rn.Episode);
  p.add("episodeTitle", rn.EpisodeTitle);
  p.add("manualYear", rn.ManualYear);
  p.add("manualDate", rn.ManualDate);
  p.add("noSeason", rn.NoSeason);
  p.add("noYear", rn.NoYear);
  p.add("noAKA", rn.NoAKA);
  p.add("noTag", rn.NoTag);
  p.add("noEdition", rn.NoEdition);
  p.add("noDub", rn.NoDub);
  p.add("noDual", rn.NoDual);
  p.add("dualAudio", rn.DualAudio);
  p.add("region", rn.Region);
  p.add("distributor", md.Distributor);
  p.add("originalLanguage", md.OriginalLanguage);
  p.add("personalRelease", md.PersonalRelease);
  p.add("commentary", md.Commentary);
  p.add("webdv", md.WebDV);
  p.add("stream", md.StreamOptimized);
  p.add("anime", md.Anime);
  p.add("anon", tracker.Anon);
  p.add("draft", tracker.Draft);
  p.add("modq", tracker.ModQ);
  p.add("channel", tracker.Channel);
  p.add("tikForeign", site.TIK.Foreign);
  p.add("tikOpera", site.TIK.Opera);
  p.add("tikAsian", site.TIK.Asian);
  p.add("tikDiscType", site.TIK.DiscType);
  p.add("client", client.Client);
  p.add("qbitCategory", client.QbitCategory);
  p.add("qbitTag", client.QbitTag);
  p.add("forceRecheck", client.ForceRecheck);
  // Lowered so that the same hash written in capitals does not count as a different override.
  p.add("infohash", torrent.InfoHash, true);
  p.add("maxPieceSizeMiB", torrent.MaxPieceSizeMiB);
  p.add("nohash", torrent.NoHash);
  p.add("rehash", torrent.Rehash);
  p.add("imageHost", image.PreferredHost, true);
  p.add("skipImageHostUpload", image.SkipUpload);
  // Menu paths are left out: importing menu pictures does not change the prepared record.
  if (shots) {
    // Both callers in this file pass their screenshot overrides; a null pointer leaves these three
    // parts out.
    p.addFrames("manualFrames", shots->ManualFrames);
    p.addPaths("comparisonPaths", shots->ComparisonPaths);
    p.add("comparisonPrimaryIndex", shots->ComparisonPrimaryIndex);
  }
  return p.text();
}

// Looks up in three steps: the path as written, the cleaned path, then each key cleaned in turn.
// The last step finds keys stored in an uncleaned spelling; if several clean to the same path, the
// first in map order wins. Without a match the result is an empty selection, which changes nothing
// when merged.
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

// Works on its own copy. With overrides TMDB 1 and IMDb 2 and a selection of TMDB 9, the result is
// TMDB 9 and IMDb 2.
api::ExternalIDOverrides mergeExternalIDOverrides(api::ExternalIDOverrides o, const api::ExternalIDSelection& s) {
  if (s.TMDBID) o.TMDBID = s.TMDBID;
  if (s.IMDBID) o.IMDBID = s.IMDBID;
  if (s.TVDBID) o.TVDBID = s.TVDBID;
  if (s.TVmazeID) o.TVmazeID = s.TVmazeID;
  if (s.MALID) o.MALID = s.MALID;
  return o;
}

// Tells whether an id is set, not whether it is nonzero: an id set to 0 counts.
bool hasExternalIDOverrides(const api::ExternalIDOverrides& ids) {
  return ids.TMDBID || ids.IMDBID || ids.TVDBID || ids.TVmazeID || ids.MALID;
}

api::ExternalIDOverrides effectiveExternalIDOverrides(const api::Request& req, std::string_view sourcePath) {
  return mergeExternalIDOverrides(req.ExternalIDOverrides,
                                  resolveExternalIDSelection(req.ExternalIDSelections, sourcePath));
}

// The ids depend on the path, so two paths of one request can have different signatures.
std::string requestOverrideSignature(const api::Request& req, std::string_view sourcePath) {
  return overrideSignature(effectiveExternalIDOverrides(req, sourcePath), req.TrackerConfigOverrides,
                           req.ReleaseNameOverrides, req.MetadataOverrides, req.TrackerSiteOverrides,
                           req.ClientOverrides, req.TorrentOverrides, req.ImageHostOverrides,
                           &req.ScreenshotOverrides);
}

// No selection is merged here, so the result equals a request's signature only if the record
// already carries the merged ids.
std::string metaOverrideSignature(const api::PreparedMetadata& meta) {
  return overrideSignature(meta.ExternalIDOverrides, meta.TrackerConfigOverrides, meta.ReleaseNameOverrides,
                           meta.MetadataOverrides, meta.TrackerSiteOverrides, meta.ClientOverrides,
                           meta.TorrentOverrides, meta.ImageHostOverrides, &meta.ScreenshotOverrides);
}

}  // namespace pomex::core

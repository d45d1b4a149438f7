/*
 * Matches a local release against srrDB listings and turns the match into scene facts. Detect
 * derives folder and file names from the record's paths, then tries its lookups in order: a word
 * search for TV, an IMDb listing for other categories with a known id, and last an exact search by
 * local name. Answers of the first two pass through selectSceneRelease. Whichever lookup yields a
 * pick hands it to finish, which compares archived media names, fills in ids and attaches the NFO.
 * A context error from a search ends the run at once; other search failures are held back and
 * reported if nothing matches.
 */
#include <set>

#include "api/category.h"
#include "base/format.h"
#include "base/strings.h"
#include "metadata/scene_scoring.h"
#include "metadata/srrdb.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::metadata {
namespace {

// Entries are lower case and keep their dot, the form sceneExtensionOf returns. The empty string
// is not among them, so a name without an extension is never taken for media.
const std::set<std::string, std::less<>>& sceneMediaExtensions() {
  static const std::set<std::string, std::less<>> exts{".mkv", ".mp4", ".avi", ".ts",  ".m2ts",
                                                       ".vob", ".iso", ".wmv", ".mov", ".m4v"};
  return exts;
}

// The extension with its dot, lower-cased; "" when the last dot is the first character.
std::string sceneExtensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return strings::ToLower(name.substr(dot));
}

// Keeps insertion order and the first spelling: after "Show-GRP", a later "show-grp" is dropped.
// The order matters because selectSceneRelease takes the first entry as its scoring reference.
void addSceneName(std::vector<std::string>& list, std::string_view name) {
  std::string n(strings::TrimSpace(name));
  if (n.empty()) return;
  for (const std::string& have : list)
    if (strings::EqualFold(have, n)) return;
  list.push_back(std::move(n));
}

bool sceneHasNFO(const srrdbSearchResult& r) { return strings::EqualFold(strings::TrimSpace(r.HasNFO), "yes"); }

}  // namespace

bool looksLikeSceneMediaFile(std::string_view name) {
  return sceneMediaExtensions().contains(sceneExtensionOf(strings::TrimSpace(name)));
}

// Cuts an extension only if it is a known media one. "Film.2020-GRP.mkv" becomes "Film.2020-GRP",
// while "Film.2020-GRP" stays whole, since its last dot yields ".2020-grp", which is not in the
// set.
std::string stripSceneMediaExt(std::string_view name) {
  std::string_view n = strings::TrimSpace(name);
  std::string ext = sceneExtensionOf(n);
  if (!sceneMediaExtensions().contains(ext)) return std::string(n);
  return std::string(strings::TrimSpace(n.substr(0, n.size() - ext.size())));
}

// Drops directories written with either slash, so "Sample\x-sample.mkv" gives "x-sample.mkv", and
// answers nullopt for something like "x.sfv". The case is left alone because finish compares the
// name exactly.
std::optional<std::string> archivedMediaName(std::string_view name) {
  std::string_view n = strings::TrimSpace(name);
  size_t cut = n.find_last_of("/\\");
  if (cut != std::string_view::npos) n = n.substr(cut + 1);
  if (!sceneMediaExtensions().contains(sceneExtensionOf(n))) return std::nullopt;
  return std::string(n);
}

// The video path is read first, so its stem leads the file list and its full name, extension
// included, becomes the media name. The source path then adds a folder, or a further file name if
// it is itself a media file.
sceneLocalNames sceneLocalCandidates(const api::PreparedMetadata& meta) {
  sceneLocalNames out;
  std::string video(strings::TrimSpace(meta.VideoPath));
  std::string source(strings::TrimSpace(meta.SourcePath));
  if (!video.empty()) {
    std::string base = pathutil::Base(video);
    out.media = std::string(strings::TrimSpace(base));
    addSceneName(out.files, stripSceneMediaExt(base));
  }
  // When both paths are the same, the video branch has already supplied the name. Without this
  // test, a single file whose extension is not in the media set would be listed again as a folder.
  if (!source.empty() && !(!video.empty() && pathutil::SamePath(source, video))) {
    std::string base = pathutil::Base(source);
    if (looksLikeSceneMediaFile(base)) {
      addSceneName(out.files, stripSceneMediaExt(base));
      if (out.media.empty()) out.media = std::string(strings::TrimSpace(base));
    } else if (base != ".") {
      // A source whose base is "." has no name to search for and is left out.
      addSceneName(out.folders, base);
    }
  }
  return out;
}

// Builds the TV search text, with the record's own positive season and episode taking precedence
// over the parsed ones. Title "  Show   Name " with season 1 gives "Show Name S01", and episode 5
// makes it "Show Name S01E05". Without a season there is no query, even if the episode is known.
std::string srrdbTVWordQuery(const api::PreparedMetadata& meta) {
  if (api::NormalizeCategory(meta.Release.Category) != "TV") return "";
  std::string title = strings::Join(strings::Fields(meta.Release.Title), " ");
  if (title.empty()) return "";
  int64_t season = meta.SeasonInt > 0 ? meta.SeasonInt : meta.Release.Season;
  int64_t episode = meta.EpisodeInt > 0 ? meta.EpisodeInt : meta.Release.Episode;
  if (season <= 0) return "";
  if (episode <= 0) return Sprintf("%s S%02d", title, season);
  return Sprintf("%s S%02dE%02d", title, season, episode);
}

// A result whose name equals a local one, ignoring case, wins outright, with folder names tried
// against the whole list before file names. Scoring is the fallback, and the second value tells
// which way the pick was made.
std::optional<std::pair<srrdbSearchResult, std::string>> selectSceneRelease(
    const std::vector<srrdbSearchResult>& results, const sceneLocalNames& names, const api::PreparedMetadata& meta) {
  for (const auto& [list, via] : {std::pair{&names.folders, "folder"}, std::pair{&names.files, "filename"}})
    for (const std::string& name : *list)
      for (const srrdbSearchResult& r : results)
        if (strings::EqualFold(strings::TrimSpace(r.Release), name)) return std::make_pair(r, std::string(via));
  // Scoring reads resolution and language words from this name when the record does not settle
  // them.
  std::string reference = !names.folders.empty() ? names.folders[0] : !names.files.empty() ? names.files[0] : "";
  std::vector<sceneCandidate> candidates;
  candidates.reserve(results.size());
  // One candidate per result in the same order, so that the chosen index can be used on results
  // directly.
  for (const srrdbSearchResult& r : results) candidates.push_back({r.Release, r.IsForeign});
  sceneChoice chosen = bestSceneCandidate(reference, candidates, meta);
  if (!chosen.Index) return std::nullopt;
  return std::make_pair(results[*chosen.Index], std::string("score"));
}

Result<SceneResult> srrdbDetector::finish(const Context& ctx, const srrdbSearchResult& picked, std::string_view via,
                                          std::string_view mode, const sceneLocalNames& names) {
  bool renamed = false;
  if (!strings::TrimSpace(names.media).empty()) {
    // Failed details are not an error here: renamed then stays false and the match goes on.
    if (auto details = fetchDetails(ctx, picked.Release); details) {
      bool seen = false, equal = false;
      for (const srrdbArchivedFile& f : details->ArchivedFiles) {
        auto media = archivedMediaName(f.Name);
        if (!media) continue;
        seen = true;
        if (*media == strings::TrimSpace(names.media)) {
          equal = true;
          break;
        }
      }
      // Without a media file in the listing there is nothing to compare, so no renaming is
      // claimed. The comparison is case-sensitive: archived "film.mkv" against local "Film.mkv"
      // counts as renamed.
      renamed = seen && !equal;
    }
  }
  if (renamed) logger_->Infof("metadata: scene release renamed or modified via=%s", via);
  logger_->Debugf("metadata: scene matched mode=%s via=%s release=%q folders=%v media=%q has_nfo=%t renamed=%t", mode,
                  via, picked.Release, names.folders, names.media, sceneHasNFO(picked), renamed);

  SceneResult r;
  r.IMDBID = parseSRRDBIMDbID(picked.IMDBID);
  // The listing's own id comes first. A failed lookup other than a context error leaves 0, which
  // the NFO may still fill further down.
  if (r.IMDBID == 0) {
    auto looked = fetchIMDB(ctx, picked.Release);
    if (looked) r.IMDBID = *looked;
    else if (isSceneContextError(ctx, looked.error())) return Unexpected(looked.error());
  }
  r.IsScene = true;
  r.SceneName = std::string(strings::TrimSpace(picked.Release));
  r.Renamed = renamed;
  if (renamed) r.RenamedReason = std::string(kSceneRenamedReason);
  logger_->Tracef("metadata: scene result imdb=%d has_nfo=%q renamed=%t", r.IMDBID, picked.HasNFO, renamed);
  if (!sceneHasNFO(picked)) {
    logger_->Debugf("metadata: scene nfo not advertised has_nfo=%q", picked.HasNFO);
    return r;
  }
  sceneNFOFetch nfo = fetchNFO(ctx, picked.Release);
  if (nfo.err && isSceneContextError(ctx, nfo.err)) return Unexpected(nfo.err);
  // Path and error are checked apart, so a path that comes along with an error is still kept in
  // the result the error carries.
  if (!nfo.path.empty()) {
    r.NFOPath = nfo.path;
    r.NFONew = nfo.downloaded;
    logger_->Tracef("metadata: scene nfo attached downloaded=%t", nfo.downloaded);
    if (auto ids = parseNFOExternalIDs(nfo.path); !ids) {
      logger_->Debugf("metadata: scene nfo id parse failed: %v", ids.error());
    } else {
      r.TMDBID = ids->TMDBID;
      r.TVDBID = ids->TVDBID;
      r.TVmazeID = ids->TVmazeID;
      r.MALID = ids->MALID;
      r.Service = ids->Service;
      r.ServiceLongName = ids->ServiceLongName;
      // Unlike the ids above, this one only fills a gap and never replaces what srrDB gave.
      if (r.IMDBID == 0) r.IMDBID = ids->IMDBID;
      logger_->Tracef("metadata: scene nfo ids tmdb=%d imdb=%d tvdb=%d tvmaze=%d mal=%d service_present=%t", r.TMDBID,
                      r.IMDBID, r.TVDBID, r.TVmazeID, r.MALID, !r.Service.empty());
    }
  }
  if (nfo.err) {
    logger_->Debugf("metadata: scene nfo side effect failed: %v", nfo.err);
    // The result travels with the error: the caller keeps the match.
    return Unexpected(Error(std::make_shared<sceneNFOError>(nfo.err, r)));
  }
  return r;
}

Result<SceneResult> srrdbDetector::Detect(const Context& ctx, const api::PreparedMetadata& meta) {
  sceneLocalNames names = sceneLocalCandidates(meta);
  if (names.folders.empty() && names.files.empty()) {
    logger_->Tracef("metadata: scene detection skipped: no local candidates");
    return SceneResult{};
  }
  int64_t imdb = 0;
  // The user's override ranks first, then the stored id, then the Arr one. Values below 1 count as
  // absent, so an override of 0 falls through to the next.
  if (meta.ExternalIDOverrides.IMDBID && *meta.ExternalIDOverrides.IMDBID >= 1) imdb = *meta.ExternalIDOverrides.IMDBID;
  else if (meta.ExternalIDs.IMDBID >= 1) imdb = meta.ExternalIDs.IMDBID;
  else if (meta.ArrIMDBID >= 1) imdb = meta.ArrIMDBID;
  logger_->Debugf("metadata: scene detection start imdb=%d folders=%d files=%d media_present=%t", imdb,
                  names.folders.size(), names.files.size(), !strings::TrimSpace(names.media).empty());
  // The first soft failure: when nothing matches, it says the answer is unknown, not "no".
  Error soft;
  auto softFail = [&soft](const Error& e) {
    if (!soft) soft = e;
  };

  if (std::string query = srrdbTVWordQuery(meta); !query.empty()) {
    logger_->Tracef("metadata: scene word search start query=%q", query);
    auto results = searchWord(ctx, query);
    if (!results) {
      if (isSceneContextError(ctx, results.error())) return Unexpected(results.error());
      logger_->Debugf("metadata: scene word search soft-failed query=%q: %v", query, results.error());
      softFail(results.error());
    } else if (results->empty()) {
      logger_->Debugf("metadata: scene word search no results query=%q", query);
    } else {
      logger_->Debugf("metadata: scene word search results query=%q count=%d", query, results->size());
      // A list without a confident candidate is not a failure: control falls through to the exact
      // search.
      if (auto picked = selectSceneRelease(*results, names, meta))
        return finish(ctx, picked->first, picked->second, "word", names);
      logger_->Debugf("metadata: scene word no confident candidate query=%q candidates=%d folders=%d files=%d", query,
                      results->size(), names.folders.size(), names.files.size());
    }
  }

  if (api::NormalizeCategory(meta.Release.Category) != "TV" && imdb > 0) {
    logger_->Tracef("metadata: scene imdb search start imdb=%d", imdb);
    auto results = fetchIMDBReleases(ctx, imdb, meta);
    if (!results) {
      if (isSceneContextError(ctx, results.error())) return Unexpected(results.error());
      logger_->Debugf("metadata: scene imdb search soft-failed imdb=%d: %v", imdb, results.error());
      softFail(results.error());
    } else if (results->empty()) {
      logger_->Debugf("metadata: scene imdb search no results imdb=%d", imdb);
    } else {
      logger_->Debugf("metadata: scene imdb search results imdb=%d count=%d", imdb, results->size());
      if (auto picked = selectSceneRelease(*results, names, meta))
        return finish(ctx, picked->first, picked->second, "imdb", names);
      logger_->Debugf("metadata: scene imdb no confident candidate imdb=%d candidates=%d folders=%d files=%d", imdb,
                      results->size(), names.folders.size(), names.files.size());
    }
  }

  std::vector<std::string> tries = names.folders;
  tries.insert(tries.end(), names.files.begin(), names.files.end());
  logger_->Debugf("metadata: scene r search start candidates=%d", tries.size());
  for (const std::string& name : tries) {
    auto found = searchExactR(ctx, name);
    if (!found) {
      if (isSceneContextError(ctx, found.error())) return Unexpected(found.error());
      logger_->Debugf("metadata: scene r: search soft-failed name=%q: %v", name, found.error());
      softFail(found.error());
      // After a failed request the remaining names are not tried, whereas an answer of "not
      // listed" moves on to the next name.
      break;
    }
    if (*found) return finish(ctx, **found, "r", "r", names);
  }
  // A failure in an earlier search also ends here, even if the exact search answered cleanly with
  // nothing. The distinction matters to applySceneDetectionWith: this error keeps stored scene
  // facts, while the empty result below is applied to the record.
  if (soft) return Unexpected(Error(std::make_shared<sceneLookupError>(soft)));
  logger_->Debugf("metadata: scene r search no match candidates=%d", tries.size());
  return SceneResult{};
}

}  // namespace pomex::metadata

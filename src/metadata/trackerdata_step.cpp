/*
 * Asks trackers what they know about a release and keeps the answers with it. EnrichTrackerData
 * picks candidates, drops those without credentials or asked too recently, orders the rest and
 * runs lookupTrackerData on them. It goes one by one when tracker ids are known or the preferred
 * tracker can be asked, otherwise through a few worker threads, and stops storing once an answer
 * carries a database id. A stored answer also leaves a timestamp in the repository, which makes
 * the next run pass that tracker over for a while. Storing happens on the calling thread; workers
 * hand their outcomes over through a locked queue.
 */
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "api/category.h"
#include "base/format.h"
#include "base/strings.h"
#include "metadata/internal.h"
#include "metadata/service.h"
#include "metadata/trackerdata_step.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "trackers/catalog.h"
#include "trackers/trackerdata/sources.h"

namespace pomex::metadata {
namespace {

// Owns its client by value, so the lookup has no lifetime to watch beyond its own.
class trackerDataClientLookup final : public TrackerDataLookup {
 public:
  explicit trackerDataClientLookup(trackers::trackerdata::Client client) : client_(std::move(client)) {}
  Result<trackers::trackerdata::LookupResult> Lookup(const Context& ctx, std::string_view tracker,
                                                     std::string_view torrentID, const api::PreparedMetadata& meta,
                                                     std::string_view fileName, bool onlyID, bool keepImages) override {
    return client_.Lookup(ctx, tracker, torrentID, meta, fileName, onlyID, keepImages);
  }

 private:
  trackers::trackerdata::Client client_;
};

std::string upperTrim(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

// Lets just TV and MOVIE through; a category that normalises to anything else is stored as blank
// instead of as an unknown word.
std::string normalizeUnit3DCategory(std::string_view text) {
  std::string c = api::NormalizeCategory(text);
  return c == "TV" || c == "MOVIE" ? c : "";
}

// Positions matter here: a blank entry marks an image that could not be stored, so it stays in the
// list as long as another entry holds an address. {"u", "", ""} comes back with three entries,
// while {"", ""} comes back empty, so that callers can read a non-empty list as "has images".
std::vector<std::string> trackerImageURLsFromStored(const std::vector<std::string>& stored, bool keepImages) {
  if (!keepImages || stored.empty()) return {};
  std::vector<std::string> out;
  bool any = false;
  for (const std::string& s : stored) {
    out.emplace_back(strings::TrimSpace(s));
    any = any || !out.back().empty();
  }
  return any ? out : std::vector<std::string>{};
}

// Both sides are trimmed, and b is returned even when it is blank too, so the result can be empty.
// The order of the arguments decides which source wins.
std::string firstNonBlank(std::string_view a, std::string_view b) {
  std::string_view t = strings::TrimSpace(a);
  return std::string(t.empty() ? strings::TrimSpace(b) : t);
}

// A failed timestamp read counts as not cooling down, so repository trouble costs a warning and
// not the lookup. A tracker that was never asked gives ErrNotFound, which is the normal case and
// stays silent.
bool isTrackerCoolingDown(const Context& ctx, api::MetadataRepository& repo, api::Logger& logger,
                          const std::string& tracker, const Time& runTime) {
  auto stored = repo.GetTrackerTimestamp(ctx, tracker);
  if (!stored) {
    if (!errors::Is(stored.error(), ErrNotFound))
      logger.Warnf("metadata: tracker timestamp lookup failed for %s: %v", tracker, stored.error());
    return false;
  }
  // A source may set its own cooldown; the rest share kTrackerCooldown. With its 15 seconds, a
  // tracker asked 14 seconds ago is passed over and one asked exactly 15 seconds ago is asked
  // again. A stored time later than runTime gives a negative age and also counts as cooling down.
  auto source = trackers::trackerdata::LookupSources().For(tracker);
  auto cooldown = source && source->cooldown ? *source->cooldown : kTrackerCooldown;
  auto age = runTime.Sub(*stored);
  if (age < std::chrono::duration_cast<decltype(age)>(cooldown)) {
    logger.Debugf("metadata: tracker %s cooldown active", tracker);
    return true;
  }
  return false;
}

// What the settings can ask, for the log only.
void logConfiguredTrackers(api::Logger& logger, const config::Config& cfg) {
  std::set<std::string> configured, missing;
  for (const auto& [key, tc] : cfg.Trackers.Trackers) {
    std::string id = upperTrim(key);
    if (id.empty()) continue;
    (trackerLookupConfigured(id, tc) ? configured : missing).insert(id);
  }
  // Some sources keep their credentials outside the tracker section, so the loop above cannot find
  // them there and they are added separately.
  for (std::string& id : trackers::trackerdata::LookupSources().ConfiguredElsewhere(cfg))
    configured.insert(std::move(id));
  if (!configured.empty())
    logger.Debugf("metadata: trackers configured %v", std::vector<std::string>(configured.begin(), configured.end()));
  if (!missing.empty())
    logger.Tracef("metadata: trackers missing api_key/announce_url %v",
                  std::vector<std::string>(missing.begin(), missing.end()));
}

void logPathedTrackerDetails(api::Logger& logger, const api::PreparedMetadata& meta) {
  if (meta.TorrentComments.empty()) return;
  logger.Tracef("metadata: pathed torrent tracker details for %s", meta.SourcePath);
  for (const api::TorrentMatch& t : meta.TorrentComments) {
    // Entries with neither an address nor a tracker name would print an empty line, so they are
    // left out.
    if (t.TrackerURLsRaw.empty() && t.TrackerURLs.empty() && strings::TrimSpace(t.Tracker).empty()) continue;
    std::vector<std::string> urls;
    // Raw tracker addresses can carry a passkey, so they go through the redactor before they reach
    // the log; the torrent's comment gets the same treatment below.
    for (const std::string& u : t.TrackerURLsRaw)
      if (!strings::TrimSpace(u).empty()) urls.push_back(redaction::RedactValue(strings::TrimSpace(u)));
    std::string name(strings::TrimSpace(t.Name).empty() ? strings::TrimSpace(t.Hash) : strings::TrimSpace(t.Name));
    // Each extracted match as a record prints under %v: "{ID TrackerID}".
    std::vector<std::string> extracted;
    for (const api::TrackerMatch& m : t.TrackerURLs) extracted.push_back("{" + m.ID + " " + m.TrackerID + "}");
    logger.Tracef("metadata: torrent %s trackers=%v extracted_ids=%v comment=%q", name, urls, extracted,
                  redaction::RedactValue(strings::TrimSpace(t.Comment)));
  }
}

void logClientSearchIDs(api::Logger& logger, const api::PreparedMetadata& meta) {
  std::vector<std::string> pieces;
  for (const auto& [key, id] : meta.TrackerIDs)  // a map: keys ascending
    if (!strings::TrimSpace(id).empty())
      pieces.push_back(strings::ToUpper(key) + "=" + redaction::RedactValue(strings::TrimSpace(id)));
  if (!pieces.empty())
    logger.Debugf("metadata: pathed tracker ids for %s: %s", meta.SourcePath, strings::Join(pieces, ", "));
}

}  // namespace

// The client gets an HTTP limit of 30 seconds in total, which bounds how long one unanswering site
// can hold up a run.
std::shared_ptr<TrackerDataLookup> newTrackerDataClientLookup(const config::Config& cfg,
                                                              std::shared_ptr<api::Logger> logger) {
  trackers::trackerdata::ClientOptions opts;
  httpclient::ClientOptions http;
  http.total_timeout = std::chrono::seconds(30);
  opts.http = std::make_shared<httpclient::Client>(http);
  return std::make_shared<trackerDataClientLookup>(trackers::trackerdata::Client(cfg, std::move(logger), opts));
}

// Keeps the first appearance of each name in upper case: {"ptp", " blu ", "PTP", " "} becomes
// {"PTP", "BLU"}. The search through the output is linear, which suits the short lists given here
// and preserves their order.
std::vector<std::string> normalizeTrackers(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& t : in) {
    std::string u = upperTrim(t);
    if (!u.empty() && std::find(out.begin(), out.end(), u) == out.end()) out.push_back(std::move(u));
  }
  return out;
}

// Sorts by position in TrackerPriority. Names absent from that list share the rank SIZE_MAX and so
// end up last, and the stable sort leaves them in the order in which they came.
std::vector<std::string> orderTrackersByPriority(std::vector<std::string> in) {
  std::map<std::string, size_t> rank;
  auto order = trackers::TrackerPriority();
  for (size_t i = 0; i < order.size(); ++i) rank.emplace(strings::ToUpper(order[i]), i);
  auto rankOf = [&rank](const std::string& t) {
    auto it = rank.find(upperTrim(t));
    return it == rank.end() ? SIZE_MAX : it->second;
  };
  std::stable_sort(in.begin(), in.end(), [&](const std::string& a, const std::string& b) { return rankOf(a) < rankOf(b); });
  return in;
}

// Applies only when images are wanted and the run is not limited to ids. Trackers whose source is
// marked askedLastForImages move to the end, so others get the first chance to become the
// description and image source. With BTN ranked before BHD and BTN marked, the result is BHD, BTN.
std::vector<std::string> reorderTrackersForMetadataNeeds(std::vector<std::string> in, const api::UploadOptions& opts) {
  if (in.empty() || opts.OnlyID || !opts.KeepImages) return in;
  auto askedLast = [](const std::string& t) {
    auto source = trackers::trackerdata::LookupSources().For(t);
    return source && source->askedLastForImages;
  };
  // The names are copied out before the erase, since erase_if leaves nothing of them to append
  // afterwards.
  std::vector<std::string> last;
  for (const std::string& t : in)
    if (askedLast(t)) last.push_back(upperTrim(t));
  std::erase_if(in, askedLast);
  in.insert(in.end(), last.begin(), last.end());
  return in;
}

// Moves the preferred tracker to the front and shifts the ones before it back by one, so their own
// order survives. A preferred name that is not in the list changes nothing: it is not added,
// because it may have been filtered out for lacking credentials.
std::vector<std::string> applyPreferredTracker(std::vector<std::string> in, std::string_view preferred) {
  std::string want = upperTrim(preferred);
  if (want.empty()) return in;
  auto it = std::find_if(in.begin(), in.end(), [&](const std::string& t) { return strings::EqualFold(strings::TrimSpace(t), want); });
  if (it != in.end() && it != in.begin()) std::rotate(in.begin(), it, it + 1);
  return in;
}

// Tries the name as given, then in lower and upper case, and only then scans the map without
// regard to case, which finds a key such as "Aither" for "AITHER". The pointer refers into cfg and
// holds only while that map is left alone; null means there is no entry.
const config::TrackerConfig* trackerConfigFor(std::string_view tracker, const config::Config& cfg) {
  const auto& m = cfg.Trackers.Trackers;
  std::string name(strings::TrimSpace(tracker));
  if (m.empty() || name.empty()) return nullptr;
  for (const std::string& key : {name, strings::ToLower(name), strings::ToUpper(name)})
    if (auto it = m.find(key); it != m.end()) return &it->second;
  for (const auto& [k, v] : m)
    if (strings::EqualFold(k, name)) return &v;
  return nullptr;
}

// A source's own rule replaces the general one entirely. Without such a rule, either an API key or
// an announce address is enough.
bool trackerLookupConfigured(std::string_view tracker, const config::TrackerConfig& tc) {
  if (auto source = trackers::trackerdata::LookupSources().For(tracker); source && source->configured)
    return source->configured(tc);
  auto set = [](std::string_view s) { return !strings::TrimSpace(s).empty(); };
  return set(tc.APIKey) || set(tc.AnnounceURL);
}

std::vector<std::string> filterConfiguredTrackers(const std::vector<std::string>& in, api::Logger& logger,
                                                  const config::Config& cfg) {
  std::vector<std::string> out;
  for (const std::string& t : in) {
    // Sources with credentials elsewhere are decided here and skip the checks below, because they
    // may have no entry in the tracker section at all and would be turned away as not configured.
    if (auto source = trackers::trackerdata::LookupSources().For(t); source && source->configuredElsewhere) {
      if (source->configuredElsewhere(cfg))
        out.push_back(t);
      else
        logger.Debugf("metadata: tracker %s missing %s", t, source->elsewhereCredentials);
      continue;
    }
    const config::TrackerConfig* tc = trackerConfigFor(t, cfg);
    if (!tc) {
      logger.Debugf("metadata: tracker %s not configured", t);
    } else if (!trackerLookupConfigured(t, *tc)) {
      logger.Debugf("metadata: tracker %s missing lookup credentials", t);
    } else {
      out.push_back(t);
    }
  }
  return out;
}

// Ends in one of three ways: err set, persistable set with a record to store, or neither when
// there is nothing worth keeping. It runs on worker threads, so it reads meta without changing it
// and leaves the repository to the caller.
trackerLookupOutcome lookupTrackerData(const Context& ctx, api::Logger& logger, const config::Config& cfg,
                                       TrackerDataLookup* lookup, std::string_view tracker, const Time& runTime,
                                       const api::PreparedMetadata& meta) {
  trackerLookupOutcome out;
  out.tracker = std::string(tracker);
  if (ctx.Done()) {
    out.err = canceledError(ctx);
    return out;
  }
  api::TrackerMetadata base;
  base.SourcePath = meta.SourcePath;
  base.Tracker = std::string(tracker);
  // Ids are looked up under the lower-case tracker name, so TrackerIDs must be keyed in lower case
  // for the id to be found.
  if (!meta.TrackerIDs.empty() && !strings::TrimSpace(tracker).empty())
    if (auto it = meta.TrackerIDs.find(strings::ToLower(strings::TrimSpace(tracker))); it != meta.TrackerIDs.end())
      base.TrackerID = std::string(strings::TrimSpace(it->second));
  base.InfoHash = meta.InfoHash;
  base.Matched = meta.FoundTrackerMatch && !upperTrim(tracker).empty() &&
                 std::any_of(meta.MatchedTrackers.begin(), meta.MatchedTrackers.end(),
                             [&](const std::string& m) { return strings::EqualFold(strings::TrimSpace(m), upperTrim(tracker)); });
  base.UpdatedAt = runTime;
  // Even without an answer, a known id, info hash or match makes a record worth storing. Storing
  // it also writes the timestamp, so the tracker rests; an outcome that is not persistable leaves
  // no timestamp behind.
  auto noData = [&]() {
    if (!base.TrackerID.empty() || !base.InfoHash.empty() || base.Matched) {
      out.record = base;
      out.persistable = true;
      return out;
    }
    logger.Debugf("metadata: tracker %s has no pathed data, skipping", tracker);
    return out;
  };
  std::string fileName;
  // With the setting on, a tracker without a known id gets a blank file name, so it is not
  // searched by name; one with an id still receives the name.
  if (!(cfg.Metadata.SkipTrackerFilenameLookup && strings::TrimSpace(base.TrackerID).empty()) &&
      !strings::TrimSpace(meta.SourcePath).empty())
    fileName = pathutil::Base(strings::TrimSpace(meta.SourcePath));
  if (!lookup) return noData();
  bool unit3d = trackers::TrackerKind(tracker) == trackers::kKindUnit3D;
  if (unit3d) logger.Tracef("metadata: unit3d lookup start tracker=%s id=%q file=%q", tracker, base.TrackerID, fileName);
  auto answer = lookup->Lookup(ctx, tracker, base.TrackerID, meta, fileName, meta.Options.OnlyID, meta.Options.KeepImages);
  if (!answer) {
    // The error leaves persistable false. Nothing is then stored for this tracker, not even a
    // timestamp, so the next run may ask it again at once.
    out.err = Errorf("metadata: %w", answer.error());
    return out;
  }
  const trackers::trackerdata::LookupResult& a = *answer;
  api::TrackerMetadata rec = base;
  if (unit3d) {
    bool has = a.TMDBID || a.IMDBID || a.TVDBID || a.MALID || !strings::TrimSpace(a.Description).empty() ||
               !a.Images.empty() || !strings::TrimSpace(a.InfoHash).empty() || !strings::TrimSpace(a.FileName).empty() ||
               !strings::TrimSpace(a.Category).empty();
    if (!has) {
      logger.Debugf("metadata: unit3d lookup empty tracker=%s id=%q", tracker, base.TrackerID);
      return noData();
    }
    // The files are written before the caller decides whether this tracker is the description
    // source. The caller can later empty the record's fields, but that does not touch the files.
    auto stored = persistTrackerArtifacts(ctx, logger, cfg, tracker, meta.Options.KeepImages, meta, a);
    logger.Debugf("metadata: unit3d downloaded %d of %d images",
                  std::count_if(stored.begin(), stored.end(), [](const std::string& s) { return !s.empty(); }),
                  a.Validated.size());
    rec.TMDBID = a.TMDBID, rec.IMDBID = a.IMDBID, rec.TVDBID = a.TVDBID, rec.MALID = a.MALID;
    rec.Category = normalizeUnit3DCategory(a.Category);
    // The release's own info hash wins over the one the tracker reports.
    rec.InfoHash = firstNonBlank(base.InfoHash, a.InfoHash);
    rec.Description = a.Description;
    rec.ImageURLs = trackerImageURLsFromStored(stored, meta.Options.KeepImages);
    rec.Filename = a.FileName;
    rec.Matched = true;
  } else {
    if (!a.HasData()) {
      logger.Debugf("metadata: tracker lookup empty tracker=%s id=%q", tracker, base.TrackerID);
      return noData();
    }
    // Here the tracker's id replaces the known one, since a search by name can find an id that was
    // not known before; the known id remains when the answer has none.
    rec.TrackerID = firstNonBlank(a.TrackerID, base.TrackerID);
    rec.InfoHash = firstNonBlank(base.InfoHash, a.InfoHash);
    rec.TMDBID = a.TMDBID, rec.IMDBID = a.IMDBID, rec.TVDBID = a.TVDBID, rec.MALID = a.MALID;
    rec.Category = normalizeUnit3DCategory(a.Category);
    rec.Description = std::string(strings::TrimSpace(a.Description));
    rec.Filename = std::string(strings::TrimSpace(a.FileName));
    rec.Matched = a.HasData();
    if (!strings::TrimSpace(a.Description).empty() || !a.Images.empty()) {
      // persistTrackerArtifacts takes its pictures from Validated, while these trackers deliver
      // theirs in Images, so a small result carries them across.
      trackers::trackerdata::LookupResult only;
      only.Description = a.Description;
      only.Validated = a.Images;
      auto stored = persistTrackerArtifacts(ctx, logger, cfg, tracker, meta.Options.KeepImages, meta, only);
      rec.ImageURLs = trackerImageURLsFromStored(stored, meta.Options.KeepImages);
    }
  }
  logger.Debugf("metadata: tracker lookup applied tracker=%s tmdb=%d imdb=%d tvdb=%d mal=%d desc=%t images=%d", tracker,
                rec.TMDBID, rec.IMDBID, rec.TVDBID, rec.MALID, !rec.Description.empty(), rec.ImageURLs.size());
  out.hasIDs = rec.TMDBID || rec.IMDBID || rec.TVDBID || rec.MALID;
  out.record = std::move(rec);
  out.persistable = true;
  return out;
}

// Returns the release unchanged when there is nobody to ask. A release whose stored data is fresh
// leaves before any candidate is considered, but a blank source path is refused even then.
Result<api::PreparedMetadata> Service::EnrichTrackerData(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  if (!repo_ || strings::TrimSpace(meta.SourcePath).empty()) return Unexpected(ErrInvalidInput);
  if (meta.StoredDataFresh) {
    logger().Debugf("metadata: skipping tracker lookup, stored metadata snapshot is fresh for %s", meta.SourcePath);
    return meta;
  }
  // The first list that is not empty is used alone, never merged: trackers with known ids, then
  // matched ones, then those set for the release.
  std::vector<std::string> candidates;
  if (!meta.TrackerIDs.empty()) {
    for (const auto& [k, _] : meta.TrackerIDs) candidates.push_back(k);
  } else if (!meta.MatchedTrackers.empty()) {
    candidates = meta.MatchedTrackers;
  } else {
    candidates = meta.Trackers;
  }
  if (candidates.empty()) return meta;
  candidates = normalizeTrackers(candidates);
  logger().Debugf("metadata: tracker candidates %v", candidates);
  logConfiguredTrackers(logger(), cfg());
  logPathedTrackerDetails(logger(), meta);
  logClientSearchIDs(logger(), meta);
  // The order of these calls decides which rule wins: each later step can override the one before,
  // so the preferred tracker comes first even if it would otherwise be asked last for images.
  std::vector<std::string> ordered = applyPreferredTracker(
      reorderTrackersForMetadataNeeds(orderTrackersByPriority(filterConfiguredTrackers(candidates, logger(), cfg())),
                                      meta.Options),
      cfg().Trackers.PreferredTracker);
  if (ordered.empty()) {
    logger().Debugf("metadata: no configured trackers matched pathed search");
    return meta;
  }
  logger().Debugf("metadata: using trackers %v", ordered);
  // One time for the whole run: cooldowns are measured against it, and the records and timestamps
  // carry it, however long the lookups take.
  Time runTime = Time::Now();
  std::vector<std::string> remaining;
  for (const std::string& t : ordered) {
    if (ctx.Done()) return Unexpected(canceledError(ctx));
    if (!isTrackerCoolingDown(ctx, *repo_, logger(), t, runTime)) remaining.push_back(t);
  }
  if (remaining.empty()) return meta;

  std::string preferred = upperTrim(cfg().Trackers.PreferredTracker);
  // Known ids or an available preferred tracker make the order count, so trackers are asked in
  // turn. A preferred tracker that is still cooling down is not in remaining and does not force
  // this.
  bool strict = !meta.TrackerIDs.empty() ||
                (!preferred.empty() && std::any_of(remaining.begin(), remaining.end(), [&](const std::string& t) {
                   return strings::EqualFold(strings::TrimSpace(t), preferred);
                 }));
  std::string descSource;
  // Runs on the calling thread in both modes, so descSource and meta need no lock. The first
  // tracker with a description or images becomes the source, and later ones lose theirs but keep
  // their ids.
  auto store = [&](trackerLookupOutcome& o) -> Status {
    api::TrackerMetadata& rec = o.record;
    if (!strings::TrimSpace(rec.Description).empty() || !rec.ImageURLs.empty()) {
      std::string t = upperTrim(o.tracker);
      if (descSource.empty()) {
        descSource = t;
        logger().Debugf("metadata: description/image source tracker selected: %s", t);
      } else if (!strings::EqualFold(t, descSource)) {
        logger().Debugf("metadata: ignoring description/images from %s (source=%s)", t, descSource);
        rec.Description.clear();
        rec.ImageURLs.clear();
      }
    }
    // The record is saved before the timestamp: if this save fails, the tracker is not marked as
    // recently asked. The release receives the record only after both saves have succeeded.
    if (auto st = repo_->SaveTrackerMetadata(ctx, rec); !st)
      return Unexpected(Errorf("metadata: save tracker metadata: %w", st.error()));
    if (auto st = repo_->SaveTrackerTimestamp(ctx, api::TrackerTimestamp{o.tracker, runTime}); !st)
      return Unexpected(Errorf("metadata: save tracker timestamp: %w", st.error()));
    meta.TrackerData.push_back(rec);
    return OkStatus();
  };
  TrackerDataLookup* lookup = tracker_.get();
  if (strict) {
    for (const std::string& t : remaining) {
      if (ctx.Done()) return Unexpected(canceledError(ctx));
      trackerLookupOutcome o = lookupTrackerData(ctx, logger(), cfg(), lookup, t, runTime, meta);
      if (o.err) {
        logger().Warnf("metadata: tracker lookup failed tracker=%s: %s", t, redaction::RedactValue(o.err.Message()));
        continue;
      }
      if (!o.persistable) continue;
      // A run cancelled during the lookup ends as cancelled, not as a failed save.
      if (ctx.Done()) return Unexpected(canceledError(ctx));
      POMEX_RETURN_IF_ERROR(store(o));
      if (o.hasIDs) {
        logger().Debugf("metadata: tracker lookup resolved ids via %s; stopping by priority order", t);
        return meta;
      }
    }
    return meta;
  }

  auto [child, cancel] = WithCancel(ctx);
  // Workers read this copy because store appends to meta.TrackerData while lookups are still
  // running.
  const api::PreparedMetadata shared = meta;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<trackerLookupOutcome> results;
  size_t nextJob = 0;
  auto worker = [&, child = child] {
    for (;;) {
      size_t at;
      {
        // The lock covers taking the next index and not the lookup itself, so lookups run side by
        // side and no tracker is taken twice.
        std::lock_guard lock(mu);
        if (nextJob >= remaining.size()) return;
        at = nextJob++;
      }
      // A taken index must post exactly one outcome, failures and cancelled lookups included,
      // because the collecting loop waits for as many outcomes as there are trackers.
      trackerLookupOutcome o = lookupTrackerData(child, logger(), cfg(), lookup, remaining[at], runTime, shared);
      std::lock_guard lock(mu);
      results.push_back(std::move(o));
      cv.notify_one();
    }
  };
  // No more threads than trackers, and at most kTrackerLookupWorkers: two trackers get two
  // threads, nine get four.
  size_t n = std::clamp<size_t>(remaining.size(), 1, kTrackerLookupWorkers);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < n; ++i) threads.emplace_back(worker);
  bool stopped = false;
  Status failure = OkStatus();
  // Keeps collecting after a winner or a failed save and does not break out; later outcomes are
  // taken off the queue and dropped.
  for (size_t got = 0; got < remaining.size(); ++got) {
    trackerLookupOutcome o;
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !results.empty(); });
      o = std::move(results.front());
      results.pop_front();
    }
    if (o.err) {
      logger().Warnf("metadata: tracker lookup failed tracker=%s: %s", o.tracker, redaction::RedactValue(o.err.Message()));
      continue;
    }
    // Once the caller has cancelled, answers are no longer stored: the run ends with what was
    // stored before, never with the cancellation as its error.
    if (!o.persistable || stopped || !failure || ctx.Done()) continue;
    // A failed save is remembered and the other lookups are cancelled, but the error is returned
    // only after the threads are joined.
    if (auto st = store(o); !st) {
      failure = st;
      cancel();
      continue;
    }
    // Answers without ids that arrived earlier stay stored; the first one with ids stops the
    // storing of later ones.
    if (o.hasIDs) {
      cancel();
      logger().Debugf("metadata: tracker lookup resolved ids via %s; stopping at fastest winner", o.tracker);
      stopped = true;
    }
  }
  // The workers hold references to locals of this function, so they must have ended before it
  // returns on either path below.
  for (std::thread& th : threads) th.join();
  cancel();
  if (!failure) return Unexpected(failure.error());
  return meta;
}

}  // namespace pomex::metadata

/*
 * Carries the outcome of duplicate checks into prepared metadata, as block reasons per tracker and
 * as torrents to cross-seed. Block maps are rekeyed by normalised id before they are edited, and
 * the functions that remove reasons return a new map, while addTrackerBlockReason edits the one it
 * is given. applyDupeSummaryToPreparedMeta ties these together by clearing old duplicate reasons,
 * adding new ones and rebuilding the cross-seed list. appendPathedDupeResults works on the summary
 * itself, folding marked results into a single one.
 */
#include "core/tracker_state_internal.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/strings.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "core/tracker_names_internal.h"

namespace pomex::core {

// Any one condition is enough: a check that was skipped or did not complete blocks the tracker
// just as a found duplicate does.
bool dupeResultBlocksTracker(const api::DupeCheckResult& r) {
  return r.HasDupes || r.Skipped || strings::EqualFold(strings::TrimSpace(r.Status), "failed") ||
         !strings::TrimSpace(r.Error).empty();
}

BlockMap cloneBlockedTrackers(const BlockMap& blocked) {
  BlockMap out;
  for (const auto& [key, reasons] : blocked) {
    std::string id = NormalizeTrackerID(key);
    if (id.empty()) continue;
    // If two keys normalise to the same id, the later one in map order replaces the reasons of the
    // earlier.
    out[id] = reasons;
  }
  return out;
}

BlockMap& addTrackerBlockReason(BlockMap& blocked, std::string_view tracker, std::string_view reason) {
  std::string id = NormalizeTrackerID(tracker);
  if (id.empty() || strings::TrimSpace(reason).empty()) return blocked;
  // Looked up only after both inputs pass the check, because indexing creates the entry and would
  // otherwise leave a tracker with no reasons.
  auto& list = blocked[id];
  if (std::find(list.begin(), list.end(), reason) == list.end()) list.emplace_back(reason);
  return blocked;
}

BlockMap removeTrackerDupeBlockReason(const BlockMap& blocked) {
  BlockMap out;
  for (auto& [id, reasons] : cloneBlockedTrackers(blocked)) {
    // An entry that arrives with no reasons is kept, whereas one emptied by the filter is dropped.
    // So {A: dupe}, {B: dupe, x}, {C: none} becomes {B: x}, {C: none}.
    if (reasons.empty()) {
      out[id];
      continue;
    }
    std::vector<api::TrackerBlockReason> kept;
    for (auto& r : reasons) {
      if (r != api::kBlockReasonDupe) kept.push_back(r);
    }
    if (!kept.empty()) out[id] = std::move(kept);
  }
  return out;
}

BlockMap removeTrackerBlockReasonForTrackers(const BlockMap& blocked, std::string_view reason,
                                             const std::vector<std::string>& trackers) {
  // This early return hands back the map with its keys as given; past this point the result has
  // normalised keys.
  if (blocked.empty() || trackers.empty()) return blocked;
  BlockMap out = cloneBlockedTrackers(blocked);
  for (const auto& name : trackers) {
    std::string id = NormalizeTrackerID(name);
    if (id.empty()) continue;
    auto it = out.find(id);
    if (it == out.end() || it->second.empty()) continue;
    std::erase(it->second, std::string(reason));
    // Drops the tracker once its last reason is gone, since a leftover empty entry would be
    // carried along by the other functions here.
    if (it->second.empty()) out.erase(it);
  }
  return out;
}

std::vector<api::UploadedTorrent> removeCrossSeedTorrentsForTrackers(const std::vector<api::UploadedTorrent>& torrents,
                                                                     const std::vector<std::string>& trackers) {
  if (torrents.empty() || trackers.empty()) return torrents;
  std::set<std::string> drop;
  for (const auto& t : trackers) {
    std::string id = NormalizeTrackerID(t);
    if (!id.empty()) drop.insert(id);
  }
  if (drop.empty()) return torrents;
  std::vector<api::UploadedTorrent> out;
  for (const auto& t : torrents) {
    // Blank ids never enter the drop set, so a torrent whose tracker normalises to nothing is
    // kept.
    if (!drop.contains(NormalizeTrackerID(t.Tracker))) out.push_back(t);
  }
  return out;
}

// Compares trimmed text without regard to case and does not use NormalizeTrackerID, so a blank
// name matches a blank entry.
bool containsTrackerName(const std::vector<std::string>& names, std::string_view name) {
  auto want = strings::TrimSpace(name);
  for (const auto& n : names) {
    if (strings::EqualFold(strings::TrimSpace(n), want)) return true;
  }
  return false;
}

std::vector<std::string> removeReviewedTrackerNames(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& remove) {
  if (names.empty()) return {};
  // With nothing to remove the list is returned as it is, blanks included; otherwise blank names
  // are dropped along with the matches.
  if (remove.empty()) return names;
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (strings::TrimSpace(n).empty() || containsTrackerName(remove, n)) continue;
    out.push_back(n);
  }
  return out;
}

void applyDupeSummaryToPreparedMeta(api::PreparedMetadata* meta, const api::DupeCheckSummary& summary) {
  if (!meta) return;
  // Starting from a map without duplicate reasons lets a new summary replace the verdict of an
  // earlier one, while reasons of other kinds survive.
  BlockMap blocked = removeTrackerDupeBlockReason(meta->BlockedTrackers);
  std::vector<api::UploadedTorrent> crossSeeds;
  std::set<std::pair<std::string, std::string>> taken;
  for (const auto& result : summary.Results) {
    auto trackers = splitTrackerLabel(result.Tracker);
    if (trackers.empty()) trackers.push_back(result.Tracker);
    if (dupeResultBlocksTracker(result)) {
      for (const auto& t : trackers) addTrackerBlockReason(blocked, t, api::kBlockReasonDupe);
    }
    for (const auto& t : trackers) {
      std::string id = NormalizeTrackerID(t);
      if (id.empty() || !result.HasDupes) continue;
      std::string download(strings::TrimSpace(result.Match.MatchedDownload));
      // One entry per tracker and download, first result kept. A result labelled "A, B" with one
      // matched download gives two entries, one for each tracker.
      if (download.empty() || !taken.insert({id, download}).second) continue;
      api::UploadedTorrent ut;
      ut.Tracker = id;
      ut.TorrentID = std::string(strings::TrimSpace(result.Match.MatchedID));
      ut.DownloadURL = download;
      ut.TorrentURL = std::string(strings::TrimSpace(result.Match.MatchedLink));
      crossSeeds.push_back(std::move(ut));
    }
  }
  meta->BlockedTrackers = std::move(blocked);
  // The old list is replaced, not extended, so a summary without usable matches leaves it empty.
  meta->CrossSeedTorrents = std::move(crossSeeds);
}

api::DupeCheckSummary appendPathedDupeResults(api::DupeCheckSummary summary, const std::vector<std::string>& pathed) {
  std::set<std::string> names;
  std::vector<api::DupeCheckResult> kept;
  bool removedAny = false;
  for (auto& r : summary.Results) {
    bool isPathed = std::any_of(r.Notes.begin(), r.Notes.end(), [](const std::string& n) {
      return strings::EqualFold(strings::TrimSpace(n), kPathedDupeNote);
    });
    if (isPathed) {
      removedAny = true;
      // Trackers of an earlier marked result are collected before it is dropped, so repeated calls
      // keep a single such result without losing names. An existing "B, C" plus a pathed A becomes
      // "A, B, C", sorted by the set.
      for (auto& id : splitTrackerLabel(r.Tracker)) names.insert(id);
      continue;
    }
    kept.push_back(std::move(r));
  }
  for (auto& id : mergeTrackerRemovals(pathed, {})) names.insert(id);
  summary.Results = std::move(kept);
  if (names.empty()) {
    (void)removedAny;
    return summary;
  }
  api::DupeCheckResult pr;
  pr.Tracker = strings::Join(std::vector<std::string>(names.begin(), names.end()), ", ");
  pr.HasDupes = true;
  pr.Status = "completed";
  // This note is what the loop above looks for when the summary is passed in again.
  pr.Notes = {std::string(kPathedDupeNote)};
  pr.CheckedAt = Time::Now().UTC();
  summary.Results.push_back(std::move(pr));
  return summary;
}

}  // namespace pomex::core

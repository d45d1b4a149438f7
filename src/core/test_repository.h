// A repository fake: rows of file_metadata in memory; every other table answers "not implemented".
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "api/repository.h"
#include "base/error.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace pomex::api::coretest {

// Keeps a handful of tables in maps and answers the remaining repository calls with
// ErrNotImplemented, without touching any state. A call that is backed by a map takes the one
// mutex, does a single lookup or write, and hands back a copy, so results stay valid after the
// lock is released. Tests fill and inspect the public fields directly, which is the only way in
// for tables whose save call is not implemented. Three optional errors make chosen calls fail,
// while a counter and a list record the saves and purges that were made.
class FakeRepository : public api::MetadataRepository {
 public:
  // The lookup is by exact path string, with no trimming or case folding, so it finds a row only
  // under the same spelling that Save received in metadata.Path. A miss is reported as ErrNotFound
  // rather than as an empty row.
  pomex::Result<api::FileMetadata> GetByPath(const Context&, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    auto it = rows.find(sourcePath);
    if (it == rows.end()) return Unexpected(ErrNotFound);
    return it->second;
  }
  // The row is stored under its own Path field, so a second save for the same path replaces the
  // first one whole; no fields are merged.
  Status Save(const Context&, const api::FileMetadata& metadata) override {
    std::lock_guard lock(mu);
    rows[metadata.Path] = metadata;
    // Counts calls, not rows: saving the same path twice leaves one entry in rows and saves at 2.
    ++saves;
    return OkStatus();
  }
  // The unimplemented calls return an error instead of a made-up success, so code under test that
  // reaches one of them gets a failure it can notice.
  pomex::Result<int64_t> CreateUploadRecord(const Context& ctx, const UploadRecord& record) override { return Unexpected(ErrNotImplemented); }
  Status DeleteDescriptionOverride(const Context& ctx, const std::string& sourcePath, const std::string& groupKey, const std::vector<std::string>& trackers) override { return Unexpected(ErrNotImplemented); }
  // Erasing a path that has no entry does nothing and still succeeds, so deletion can be repeated.
  Status DeleteDroppedDescriptionEdits(const Context&, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    droppedByPath.erase(sourcePath);
    return OkStatus();
  }
  // Having no edits is a normal answer here: an unknown path yields an empty list, not ErrNotFound
  // as the single-row getters do.
  pomex::Result<std::vector<DroppedDescriptionEdit>> ListDroppedDescriptionEdits(const Context&, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    auto it = droppedByPath.find(sourcePath);
    return it == droppedByPath.end() ? std::vector<DroppedDescriptionEdit>{} : it->second;
  }
  // The given list replaces whatever was stored for the path. Saving an empty list keeps an empty
  // entry, which the list call reports the same way as an absent one.
  Status SaveDroppedDescriptionEdits(const Context&, const std::string& sourcePath, const std::vector<DroppedDescriptionEdit>& edits) override {
    std::lock_guard lock(mu);
    droppedByPath[sourcePath] = edits;
    return OkStatus();
  }
  Status DeleteFinalSelection(const Context& ctx, const std::string& imagePath) override { return Unexpected(ErrNotImplemented); }
  Status DeletePlaylistSelection(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  Status DeleteReleaseNameOverrides(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  Status DeleteScreenshot(const Context& ctx, const std::string& imagePath) override { return Unexpected(ErrNotImplemented); }
  Status DeleteUploadedImage(const Context& ctx, const std::string& sourcePath, const std::string& imagePath, const std::string& host) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DVDDarodIrar> GetDVDDarodIrar(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<DescriptionOverride> GetDescriptionOverride(const Context& ctx, const std::string& sourcePath, const std::string& groupKey) override { return Unexpected(ErrNotImplemented); }
  // Reads only what a test has put in externalIDs, since SaveExternalIDs here stores nothing.
  pomex::Result<ExternalIDs> GetExternalIDs(const Context& ctx, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    auto it = externalIDs.find(sourcePath);
    if (it == externalIDs.end()) return Unexpected(ErrNotFound);
    return it->second;
  }
  // Returns the row last stored by SaveExternalMetadata or placed in externalByPath directly; an
  // unknown path gives ErrNotFound.
  pomex::Result<ExternalMetadata> GetExternalMetadata(const Context& ctx, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    auto it = externalByPath.find(sourcePath);
    if (it == externalByPath.end()) return Unexpected(ErrNotFound);
    return it->second;
  }
  // A path without a saved selection gives ErrNotFound, which keeps it distinct from a saved
  // selection whose playlist list is empty.
  pomex::Result<PlaylistSelection> GetPlaylistSelection(const Context& ctx, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    auto it = playlistsByPath.find(sourcePath);
    if (it == playlistsByPath.end()) return Unexpected(ErrNotFound);
    return it->second;
  }
  pomex::Result<ReleaseNameOverrides> GetReleaseNameOverrides(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<Time> GetTrackerTimestamp(const Context& ctx, const std::string& tracker) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<DescriptionOverride>> ListDescriptionOverridesByPath( const Context& ctx, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    // The injected error is tested before the scan, so when it is set the call fails even if
    // matching overrides exist.
    if (overridesErr) return Unexpected(overridesErr);
    std::vector<DescriptionOverride> out;
    // The whole map is walked and filtered on the path half of the key. With keys (p1, a), (p1, b)
    // and (p2, a), asking for p1 gives the overrides of a and then b, because the map orders by
    // path first and group key second.
    for (const auto& [key, o] : overridesByKey) {
      if (key.first == sourcePath) out.push_back(o);
    }
    return out;
  }
  pomex::Result<std::vector<ScreenshotFinalSelection>> ListFinalSelections(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<HistoryEntry>> ListHistoryEntries(const Context& ctx) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<UploadRecord>> ListPendingUploads(const Context& ctx) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<ScreenshotSlot>> ListScreenshotSlotsByPath(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<Screenshot>> ListScreenshotsByPath(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<std::string>> ListStoredReleasePaths(const Context& ctx) override { return Unexpected(ErrNotImplemented); }
  // Rows come back in the order the test placed them in the vector; nothing sorts or filters them.
  pomex::Result<std::vector<TrackerMetadata>> ListTrackerMetadataByPath(const Context& ctx, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    if (trackerRowsErr) return Unexpected(trackerRowsErr);
    auto it = trackerRowsByPath.find(sourcePath);
    // A path with no tracker rows succeeds with an empty list, so only trackerRowsErr can make
    // this call fail.
    if (it == trackerRowsByPath.end()) return std::vector<TrackerMetadata>{};
    return it->second;
  }
  pomex::Result<std::vector<TrackerRuleFailure>> ListTrackerRuleFailuresByPath( const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<UploadRecord>> ListUploadHistoryByPath(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  pomex::Result<std::vector<UploadedImageLink>> ListUploadedImagesByPath(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  Status PurgeContentData(const Context& ctx, const std::string& sourcePath) override { return Unexpected(ErrNotImplemented); }
  // Only the request is recorded. The stored rows, playlists and metadata for the path stay in
  // place, so a later read still finds them.
  Status PurgeContentDataKeepingUploads(const Context&, const std::string& sourcePath) override {
    std::lock_guard lock(mu);
    purged.push_back(sourcePath);
    return OkStatus();
  }
  Status ReplaceScreenshotSlots(const Context& ctx, const std::string& sourcePath, const std::vector<ScreenshotSlot>& slots) override { return Unexpected(ErrNotImplemented); }
  Status SaveDVDDarodIrar(const Context& ctx, const DVDDarodIrar& info) override { return Unexpected(ErrNotImplemented); }
  Status SaveDescriptionOverride(const Context& ctx, const DescriptionOverride& override_) override { return Unexpected(ErrNotImplemented); }
  Status SaveExternalIDs(const Context& ctx, const ExternalIDs& ids) override { return Unexpected(ErrNotImplemented); }
  Status SaveExternalMetadata(const Context& ctx, const ExternalMetadata& metadata) override {
    std::lock_guard lock(mu);
    // Checked before the write, so a failed save leaves the earlier metadata for that path
    // untouched.
    if (saveExternalErr) return Unexpected(saveExternalErr);
    externalByPath[metadata.SourcePath] = metadata;
    return OkStatus();
  }
  Status SaveFinalSelections(const Context& ctx, const std::string& sourcePath, const std::vector<ScreenshotFinalSelection>& selections) override { return Unexpected(ErrNotImplemented); }
  Status SavePlaylistSelection(const Context& ctx, const std::string& sourcePath, const std::vector<std::string>& playlists, bool useAll) override {
    std::lock_guard lock(mu);
    // The record is built by member order, so this line depends on the layout of
    // PlaylistSelection; the last member is left at its empty value.
    playlistsByPath[sourcePath] = {sourcePath, playlists, useAll, {}};
    return OkStatus();
  }
  Status SaveReleaseNameOverrides(const Context& ctx, const std::string& sourcePath, const ReleaseNameOverrides& overrides) override { return Unexpected(ErrNotImplemented); }
  Status SaveScreenshot(const Context& ctx, const Screenshot& screenshot) override { return Unexpected(ErrNotImplemented); }
  Status SaveTrackerMetadata(const Context& ctx, const TrackerMetadata& metadata) override { return Unexpected(ErrNotImplemented); }
  Status SaveTrackerRuleFailures(const Context& ctx, const std::string& sourcePath, const std::string& tracker, const std::vector<TrackerRuleFailure>& failures) override { return Unexpected(ErrNotImplemented); }
  Status SaveTrackerTimestamp(const Context& ctx, const TrackerTimestamp& timestamp) override { return Unexpected(ErrNotImplemented); }
  Status SaveUploadedImages(const Context& ctx, const std::string& sourcePath, const std::string& host, const std::vector<UploadedImageLink>& links) override { return Unexpected(ErrNotImplemented); }
  Status UpdateLatestUploadRecordStatus(const Context& ctx, const std::string& sourcePath, const std::string& tracker, const std::string& status) override { return Unexpected(ErrNotImplemented); }
  Status UpdateUploadRecordStatus(const Context& ctx, int64_t recordID, const std::string& status) override { return Unexpected(ErrNotImplemented); }
  Status MarkUploadRecordRequestSent(const Context& ctx, int64_t recordID) override { return Unexpected(ErrNotImplemented); }
  Status UpdateUploadRecordOutcome(const Context& ctx, int64_t recordID, const UploadRecordOutcome& outcome) override { return Unexpected(ErrNotImplemented); }
  Status UpsertScreenshotSlotVariants(const Context& ctx, const std::string& sourcePath, const std::vector<ScreenshotSlotVariant>& variants) override { return Unexpected(ErrNotImplemented); }

  // Not recursive, so a method holding it must not call another locking method of this class. Each
  // call locks separately, which means two calls in a row are not atomic, and a test reading the
  // fields while other threads are running has to take it too.
  std::mutex mu;
  std::map<std::string, api::FileMetadata> rows;
  int saves = 0;
  std::map<std::string, PlaylistSelection> playlistsByPath;
  std::map<std::string, ExternalMetadata> externalByPath;
  // While this is unset, SaveExternalMetadata stores normally; once set, it is returned on each
  // call until the test clears it.
  Error saveExternalErr;
  // Keyed by (path, group key), so they list in ascending key order as the database does.
  std::map<std::pair<std::string, std::string>, DescriptionOverride> overridesByKey;
  Error overridesErr;
  std::map<std::string, std::vector<TrackerMetadata>> trackerRowsByPath;
  Error trackerRowsErr;
  // Paths in call order, with repeats kept, so a test can check both how often and in what
  // sequence purges were asked for.
  std::vector<std::string> purged;
  std::map<std::string, std::vector<DroppedDescriptionEdit>> droppedByPath;
  std::map<std::string, ExternalIDs> externalIDs;
};

}  // namespace pomex::api::coretest

namespace pomex::core::testfakes {
using api::coretest::FakeRepository;
}  // namespace pomex::core::testfakes

#pragma GCC diagnostic pop

// Fakes for the tracker framework's tests: torrents built byte by byte, adapters, a banned-group
// checker and a recording logger.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/logger.h"
#include "api/repository.h"
#include "base/strings.h"
#include "base/files.h"
#include "bencode/bencode.h"
#include "halyn/torrent/metainfo.h"
#include "trackers/adapter.h"
#include "trackers/banned_groups.h"
#include "testing/tools.h"

namespace pomex::trackers::testfakes {

// A single-file torrent of content named name. extraInfo members join the info dictionary, and
// the info dictionary can be written with its keys out of order (as some clients do), which a
// canonical re-encoding would change.
struct builtTorrent {
  // The whole encoded torrent, ready to be written to a file.
  std::string bytes;
  // The info dictionary exactly as it stands inside bytes, unsorted keys included.
  std::string infoBytes;
  // Hashes the stored info bytes rather than a re-encoding of them, so the result also fits a
  // torrent whose info keys were written out of order.
  std::string InfoHash() const { return halyn::torrent::HexLower(halyn::torrent::SHA1(infoBytes)); }
};

// Puts the info dictionary together first, encodes it on its own, and then embeds those same bytes
// in the outer dictionary, so that infoBytes and bytes cannot disagree. Both extra dictionaries
// are laid down first and the fixed members written over them: a test can add keys such as
// "source" or "announce", but cannot replace "length", "pieces" or "info" this way.
inline builtTorrent BuildTorrent(const std::string& name, const std::string& content,
                                 const bencode::Dict& extraInfo = {}, bool unsortedInfo = false,
                                 const bencode::Dict& extraOuter = {}) {
  // A piece is 16 KiB. Content of 20000 bytes gives two pieces, of 16384 and 3616 bytes, and so 40
  // bytes of hashes.
  constexpr int64_t kPiece = 16384;
  std::string pieces;
  // substr cuts the last piece off at the end of the content, so it is hashed at its real length
  // without padding. Empty content gives an empty "pieces" string.
  for (size_t off = 0; off < content.size(); off += kPiece)
    pieces += halyn::torrent::SHA1(std::string_view(content).substr(off, kPiece));
  // Starts from the caller's members; the assignments below win over any of the same name.
  bencode::Dict info = extraInfo;
  info["length"] = static_cast<int64_t>(content.size());
  info["name"] = name;
  info["piece length"] = kPiece;
  info["pieces"] = pieces;
  info["private"] = 1;
  std::string infoBytes;
  if (unsortedInfo) {
    // The same members, written in reverse key order.
    infoBytes = "d";
    // Bencode wants dictionary keys in ascending order and the encoder would restore it, so the
    // dictionary is written by hand here, from its last key to its first.
    for (auto it = info.rbegin(); it != info.rend(); ++it) {
      // A key is encoded as an ordinary string, length prefix included: "name" becomes 4:name.
      infoBytes += bencode::Encode(bencode::Value(it->first));
      infoBytes += bencode::Encode(it->second);
    }
    infoBytes += "e";
  } else {
    infoBytes = bencode::Encode(bencode::Value(info));
  }
  bencode::Dict outer = extraOuter;
  // Raw bytes go into the output as they are. Passing the dictionary itself would sort its keys
  // again and undo the unsorted form.
  outer["info"] = bencode::Raw{infoBytes};
  return {bencode::Encode(bencode::Value(outer)), infoBytes};
}

// The Debian interpreter, which carries python3-libtorrent.
constexpr const char* kSystemPython = "/usr/bin/python3";
// Prints one JSON object with what libtorrent makes of the torrent. Outer keys that are absent
// come out as empty text or an empty list, and "nodes" only tells whether the key is there. The
// "source" and "entropy" values are read from the info section libtorrent found, not from the
// outer dictionary.
constexpr const char* kReadTorrentScript = R"PY(
import json, sys
import libtorrent as lt
raw = open(sys.argv[1], "rb").read()
ti = lt.torrent_info(raw)
top = lt.bdecode(raw)
info = lt.bdecode(ti.info_section())
def text(v):
    return v.decode() if isinstance(v, bytes) else v
print(json.dumps({
    "hash": str(ti.info_hashes().v1),
    "announce": text(top.get(b"announce", b"")),
    "tiers": [[text(u) for u in tier] for tier in top.get(b"announce-list", [])],
    "comment": text(top.get(b"comment", b"")),
    "created_by": text(top.get(b"created by", b"")),
    "source": text(info.get(b"source", b"")),
    "entropy": text(info.get(b"entropy", b"")),
    "nodes": b"nodes" in top,
    "private": ti.priv(),
}))
)PY";

// Gives a test a second opinion on a written torrent, from a parser that shares no code with the
// bencode library used here. The path reaches the script as its first argument.
inline nlohmann::json ReadWithLibtorrent(const std::string& path) {
  ProcessResult out;
  testing::RunToolOk({kSystemPython, "-c", kReadTorrentScript, path}, &out);
  // With exceptions turned off, output that is not JSON gives a discarded value instead of a
  // throw, so a test can check is_discarded() or let its comparisons fail.
  return nlohmann::json::parse(out.stdout_text, nullptr, false);
}

// The info hash of the torrent at torrentPath once its "source" is set (removed when empty).
inline std::string InfoHashWithSource(const std::string& torrentPath, const std::string& source) {
  // Reads at most 64 MiB. The results below are dereferenced without a check, so the path must
  // name a readable torrent with a well-formed info dictionary.
  auto data = files::ReadFile(torrentPath, size_t{64} << 20);
  bencode::DecodeOptions opts;
  // Keeps the info dictionary as undecoded bytes, which the next step decodes by itself.
  opts.raw_top_level_keys = {"info"};
  auto v = bencode::Decode(*data, opts);
  auto info = bencode::Decode(v->Find("info")->AsRaw().bytes);
  bencode::Dict d = info->AsDict();
  if (source.empty()) {
    d.erase("source");
  } else {
    d["source"] = source;
  }
  // Encoding the decoded dictionary sorts its keys, so the hash is that of the canonical form even
  // when the file holds them unsorted. All other info keys are kept here, whereas the code that
  // writes upload torrents drops those outside its record; the two hashes agree only for torrents
  // without such keys.
  return halyn::torrent::HexLower(halyn::torrent::SHA1(bencode::Encode(bencode::Value(d))));
}

// Keeps every line with its level.
class RecordingLogger final : public api::Logger {
 public:
  // Every level counts as enabled, so code that asks before it logs still has its debug and trace
  // lines recorded.
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel level, std::string_view m) override {
    // Indexed by the numeric value of the level, so the names must stay in the order of the
    // LogLevel enumerators, starting from zero.
    static const char* const kNames[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    std::lock_guard lock(mu_);
    lines_.push_back(std::string(kNames[static_cast<int>(level)]) + " " + std::string(m));
  }
  // Returns a copy made under the lock, which a test can walk through while other threads go on
  // logging.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Looks for a whole line, level included: a warning "disk full" is found as "WARN disk full",
  // not by its text alone. The lock is taken inside Lines and is not recursive, so this must not
  // be called with mu_ held.
  bool Has(const std::string& line) {
    auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Counts the adapters running at once across every FakeAdapter sharing it. Each upload waits
// until `wantTogether` uploads run at the same time (or a generous safety limit passes, so a
// broken pool fails the test instead of hanging it).
class ConcurrencyProbe {
 public:
  explicit ConcurrencyProbe(int wantTogether) : want_(wantTogether) {}
  // Counts the caller in, then holds it until enough others have arrived. With three wanted, the
  // first two calls block and the third releases them all, so MaxActive is then at least three.
  void Enter() {
    std::unique_lock lock(mu_);
    ++active_;
    // The peak is noted before waiting, so it is right even if the wait runs out.
    maxActive_ = std::max(maxActive_, active_);
    // This latch is not reset: once the wanted number has met, later uploads go straight through,
    // which matters when the number of uploads is not a multiple of it.
    if (active_ >= want_) reached_ = true;
    cv_.notify_all();
    // The wait gives up the mutex, which lets the other uploads enter. After 20 seconds it returns
    // whether or not the number was reached, and the shortfall then shows in MaxActive.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return reached_; });
  }
  // Must follow each Enter exactly once, or the count of running uploads drifts and the peak with
  // it.
  void Leave() {
    std::lock_guard lock(mu_);
    --active_;
  }
  // The highest number of uploads that were inside at the same moment, not the number still
  // running.
  int MaxActive() {
    std::lock_guard lock(mu_);
    return maxActive_;
  }

 private:
  const int want_;
  std::mutex mu_;
  std::condition_variable cv_;
  int active_ = 0;
  int maxActive_ = 0;
  bool reached_ = false;
};

// An adapter that records what it was asked. Its answer is scripted; by default one upload.
class FakeAdapter : public Definition {
 public:
  explicit FakeAdapter(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  // Meets the probe, records the request, then gives the scripted answer: the exception first if
  // one is set, then the error, then a summary of one upload. The request is recorded in all three
  // cases, so tests can count failed calls too.
  Result<api::UploadSummary> Upload(const Context&, const UploadRequest& req) override {
    // Waiting happens before mu is taken. Inside the lock, two uploads of the same adapter could
    // not meet and the probe would run into its time limit.
    if (probe) probe->Enter();
    {
      std::lock_guard lock(mu);
      requests.push_back(req);
      // The assets live only for the call.
      requests.back().Assets = nullptr;
      // A copy of what the pointer led to, or nullopt when the request had none. One entry is
      // added per request under the same lock, so equal indexes in both vectors belong to the same
      // call.
      assets.push_back(req.Assets ? std::optional<DescriptionAssets>(*req.Assets) : std::nullopt);
    }
    // Leaves before the scripted failures, so that a throw or an error return cannot keep this
    // upload counted as running.
    if (probe) probe->Leave();
    if (!thrown.empty()) throw std::runtime_error(thrown);
    if (err) return Unexpected(err);
    api::UploadSummary s;
    s.Uploaded = 1;
    // Hands back the torrent path the request came with, which lets a test see which file the
    // adapter was given.
    s.UploadedTorrents.push_back({req.Tracker, "42", "", "", req.Meta.TorrentPath});
    return s;
  }

  // Guards requests and assets against uploads on several threads; the scripted members are read
  // without it and have to be set before the uploads start.
  std::mutex mu;
  std::vector<UploadRequest> requests;
  std::vector<std::optional<DescriptionAssets>> assets;  // what each request's Assets held
  // Unset means no failure.
  Error err;
  // Set: the adapter raises this exception (an adapter's fault) instead of answering.
  std::string thrown;
  // Null unless a test measures concurrency; adapters that are to be counted together share one
  // probe.
  std::shared_ptr<ConcurrencyProbe> probe;

 private:
  std::string name_;
};

// An adapter with the two optional interfaces too.
class FullFakeAdapter final : public FakeAdapter, public DescriptionBuilder, public UploadDryRunBuilder {
 public:
  using FakeAdapter::FakeAdapter;
  // The describe function, when set, answers alone and sees the request; otherwise the fixed group
  // and description are returned.
  Result<DescriptionResult> BuildDescription(const Context&, const DescriptionRequest& req) override {
    if (describe) return describe(req);
    return DescriptionResult{group, description};
  }
  Result<api::TrackerDryRunEntry> BuildUploadDryRun(const Context&, const UploadRequest& req) override {
    {
      // Uses the mutex inherited from FakeAdapter, so dry runs and uploads may overlap.
      std::lock_guard lock(mu);
      dryRuns.push_back(req);
    }
    // Comes after the recording, so a dry run that fails still appears in dryRuns.
    if (dryRunErr) return Unexpected(dryRunErr);
    api::TrackerDryRunEntry e;
    e.Status = dryRunStatus;
    // The .invalid top-level domain is reserved and does not resolve, so a stray request to this
    // endpoint fails.
    e.Endpoint = "https://example.invalid/upload";
    e.Files.push_back({"torrent", req.Meta.TorrentPath, true});
    return e;
  }

  std::vector<UploadRequest> dryRuns;
  Error dryRunErr;
  std::string dryRunStatus;
  std::string group = "unit3d";
  std::string description = "[b]text[/b]";
  // Lets a test compute the description from the request, or return an error, which the two fixed
  // strings cannot do.
  std::function<Result<DescriptionResult>(const DescriptionRequest&)> describe;
};

// Bans the listed (tracker, group) pairs; refresh can be made to fail.
class FakeBannedChecker final : public BannedGroupChecker {
 public:
  // Notes the question first and then answers with checkErr or from the banned set, so asked also
  // holds the checks that failed.
  Result<bool> IsBanned(std::string_view tracker, std::string_view group) override {
    std::lock_guard lock(mu);
    // Stored as the caller spelled it, before any change of case, so tests can see exactly what
    // was passed.
    asked.push_back(std::string(tracker) + "/" + std::string(group));
    if (checkErr) return Unexpected(checkErr);
    // The tracker is trimmed and upper-cased, the group only lower-cased. Asking for " abc " and
    // "GrpX" looks up "ABC/grpx", so entries in banned need an upper-case tracker and a lower-case
    // group.
    return banned.contains(strings::ToUpper(strings::TrimSpace(tracker)) + "/" + strings::ToLower(group));
  }
  Status RefreshDynamic(const Context&, const config::Config&, const std::vector<std::string>& trackers,
                        api::Logger*) override {
    std::lock_guard lock(mu);
    // One list per call, kept even when refreshErr makes the call fail.
    refreshed.push_back(trackers);
    if (refreshErr) return Unexpected(refreshErr);
    return OkStatus();
  }

  std::mutex mu;
  std::set<std::string> banned;  // "TRACKER/group"
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> refreshed;
  Error refreshErr;
  Error checkErr;
};

// The SQLite repository with status writes that fail on demand: failStatus[tracker] is how many
// more writes for that tracker fail. The records it made are known by id. failCreate[tracker]
// makes that tracker's record fail to be made: with that error text, or by a thrown fault for
// "throw".
class FlakyStatusRepository final : public api::MetadataRepository {
 public:
  explicit FlakyStatusRepository(std::shared_ptr<api::MetadataRepository> r) : inner(std::move(r)) {}
  // The scripted failure is tried before the real repository is called, so a write that fails here
  // leaves the stored status as it was.
  Status UpdateLatestUploadRecordStatus(const Context& ctx, const std::string& sourcePath, const std::string& tracker,
                                        const std::string& status) override {
    POMEX_RETURN_IF_ERROR(failing(tracker));
    return inner->UpdateLatestUploadRecordStatus(ctx, sourcePath, tracker, status);
  }
  Status UpdateUploadRecordStatus(const Context& ctx, int64_t id, const std::string& status) override {
    // The record's tracker is looked up first, since the call only carries an id. Both helpers
    // lock mu, but trackerOf has returned and released it before failing runs.
    POMEX_RETURN_IF_ERROR(failing(trackerOf(id)));
    return inner->UpdateUploadRecordStatus(ctx, id, status);
  }
  Status UpdateUploadRecordOutcome(const Context& ctx, int64_t id, const api::UploadRecordOutcome& outcome) override {
    POMEX_RETURN_IF_ERROR(failing(trackerOf(id)));
    return inner->UpdateUploadRecordOutcome(ctx, id, outcome);
  }
  // Passed on without asking failing, so it neither fails on demand nor uses up one of the
  // failures a test has set for the status writes.
  Status MarkUploadRecordRequestSent(const Context& ctx, int64_t id) override {
    return inner->MarkUploadRecordRequestSent(ctx, id);
  }
  Result<int64_t> CreateUploadRecord(const Context& ctx, const api::UploadRecord& record) override {
    {
      // This lock ends before the real repository is called, so a slow database write does not
      // hold up the other threads.
      std::lock_guard lock(mu);
      // An unlisted tracker gets an empty entry, which means its record is made normally.
      std::string how = failCreate[record.Tracker];
      if (how == "throw") throw std::runtime_error("repository fault");
      if (!how.empty()) return Unexpected(errors::New(how));
    }
    Result<int64_t> id = inner->CreateUploadRecord(ctx, record);
    std::lock_guard lock(mu);
    // Only a record that was really made is remembered; the status writes for its id find their
    // tracker through this entry.
    if (id) trackers[*id] = record.Tracker;
    return id;
  }
  // Counts down per tracker: with failStatus at 2, the first two status writes fail and the third
  // goes through. The outcome and both kinds of status update draw on the same count.
  Status failing(const std::string& tracker) {
    std::lock_guard lock(mu);
    if (failStatus[tracker] > 0) {
      --failStatus[tracker];
      return Unexpected(errors::New("database is locked"));
    }
    return OkStatus();
  }
  // An id not created through this wrapper gives an empty name, so its writes go through unless
  // failures were set for the empty name.
  std::string trackerOf(int64_t id) {
    std::lock_guard lock(mu);
    return trackers[id];
  }
  // From here to the fields, calls go to the inner repository with their arguments unchanged and
  // are not subject to the scripted failures. The trackers parameter of this one hides the member
  // map of the same name.
  Status DeleteDescriptionOverride(const Context& ctx, const std::string& sourcePath, const std::string& groupKey, const std::vector<std::string>& trackers) override { return inner->DeleteDescriptionOverride(ctx, sourcePath, groupKey, trackers); }
  Status DeleteDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath) override { return inner->DeleteDroppedDescriptionEdits(ctx, sourcePath); }
  Result<std::vector<api::DroppedDescriptionEdit>> ListDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath) override { return inner->ListDroppedDescriptionEdits(ctx, sourcePath); }
  Status SaveDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath, const std::vector<api::DroppedDescriptionEdit>& edits) override { return inner->SaveDroppedDescriptionEdits(ctx, sourcePath, edits); }
  Status DeleteFinalSelection(const Context& ctx, const std::string& imagePath) override { return inner->DeleteFinalSelection(ctx, imagePath); }
  Status DeletePlaylistSelection(const Context& ctx, const std::string& sourcePath) override { return inner->DeletePlaylistSelection(ctx, sourcePath); }
  Status DeleteReleaseNameOverrides(const Context& ctx, const std::string& sourcePath) override { return inner->DeleteReleaseNameOverrides(ctx, sourcePath); }
  Status DeleteScreenshot(const Context& ctx, const std::string& imagePath) override { return inner->DeleteScreenshot(ctx, imagePath); }
  Status DeleteUploadedImage(const Context& ctx, const std::string& sourcePath, const std::string& imagePath, const std::string& host) override { return inner->DeleteUploadedImage(ctx, sourcePath, imagePath, host); }
  Result<api::FileMetadata> GetByPath(const Context& ctx, const std::string& sourcePath) override { return inner->GetByPath(ctx, sourcePath); }
  Result<api::DVDDarodIrar> GetDVDDarodIrar(const Context& ctx, const std::string& sourcePath) override { return inner->GetDVDDarodIrar(ctx, sourcePath); }
  Result<api::DescriptionOverride> GetDescriptionOverride(const Context& ctx, const std::string& sourcePath, const std::string& groupKey) override { return inner->GetDescriptionOverride(ctx, sourcePath, groupKey); }
  Result<api::ExternalIDs> GetExternalIDs(const Context& ctx, const std::string& sourcePath) override { return inner->GetExternalIDs(ctx, sourcePath); }
  Result<api::ExternalMetadata> GetExternalMetadata(const Context& ctx, const std::string& sourcePath) override { return inner->GetExternalMetadata(ctx, sourcePath); }
  Result<api::PlaylistSelection> GetPlaylistSelection(const Context& ctx, const std::string& sourcePath) override { return inner->GetPlaylistSelection(ctx, sourcePath); }
  Result<api::ReleaseNameOverrides> GetReleaseNameOverrides(const Context& ctx, const std::string& sourcePath) override { return inner->GetReleaseNameOverrides(ctx, sourcePath); }
  Result<Time> GetTrackerTimestamp(const Context& ctx, const std::string& tracker) override { return inner->GetTrackerTimestamp(ctx, tracker); }
  Result<std::vector<api::DescriptionOverride>> ListDescriptionOverridesByPath( const Context& ctx, const std::string& sourcePath) override { return inner->ListDescriptionOverridesByPath(ctx, sourcePath); }
  Result<std::vector<api::ScreenshotFinalSelection>> ListFinalSelections(const Context& ctx, const std::string& sourcePath) override { return inner->ListFinalSelections(ctx, sourcePath); }
  Result<std::vector<api::HistoryEntry>> ListHistoryEntries(const Context& ctx) override { return inner->ListHistoryEntries(ctx); }
  Result<std::vector<api::UploadRecord>> ListPendingUploads(const Context& ctx) override { return inner->ListPendingUploads(ctx); }
  Result<std::vector<api::ScreenshotSlot>> ListScreenshotSlotsByPath(const Context& ctx, const std::string& sourcePath) override { return inner->ListScreenshotSlotsByPath(ctx, sourcePath); }
  Result<std::vector<api::Screenshot>> ListScreenshotsByPath(const Context& ctx, const std::string& sourcePath) override { return inner->ListScreenshotsByPath(ctx, sourcePath); }
  Result<std::vector<std::string>> ListStoredReleasePaths(const Context& ctx) override { return inner->ListStoredReleasePaths(ctx); }
  Result<std::vector<api::TrackerMetadata>> ListTrackerMetadataByPath(const Context& ctx, const std::string& sourcePath) override { return inner->ListTrackerMetadataByPath(ctx, sourcePath); }
  Result<std::vector<api::TrackerRuleFailure>> ListTrackerRuleFailuresByPath( const Context& ctx, const std::string& sourcePath) override { return inner->ListTrackerRuleFailuresByPath(ctx, sourcePath); }
  Result<std::vector<api::UploadRecord>> ListUploadHistoryByPath(const Context& ctx, const std::string& sourcePath) override { return inner->ListUploadHistoryByPath(ctx, sourcePath); }
  Result<std::vector<api::UploadedImageLink>> ListUploadedImagesByPath(const Context& ctx, const std::string& sourcePath) override { return inner->ListUploadedImagesByPath(ctx, sourcePath); }
  Status PurgeContentData(const Context& ctx, const std::string& sourcePath) override { return inner->PurgeContentData(ctx, sourcePath); }
  Status PurgeContentDataKeepingUploads(const Context& ctx, const std::string& sourcePath) override { return inner->PurgeContentDataKeepingUploads(ctx, sourcePath); }
  Status ReplaceScreenshotSlots(const Context& ctx, const std::string& sourcePath, const std::vector<api::ScreenshotSlot>& slots) override { return inner->ReplaceScreenshotSlots(ctx, sourcePath, slots); }
  Status Save(const Context& ctx, const api::FileMetadata& metadata) override { return inner->Save(ctx, metadata); }
  Status SaveDVDDarodIrar(const Context& ctx, const api::DVDDarodIrar& info) override { return inner->SaveDVDDarodIrar(ctx, info); }
  Status SaveDescriptionOverride(const Context& ctx, const api::DescriptionOverride& override_) override { return inner->SaveDescriptionOverride(ctx, override_); }
  Status SaveExternalIDs(const Context& ctx, const api::ExternalIDs& ids) override { return inner->SaveExternalIDs(ctx, ids); }
  Status SaveExternalMetadata(const Context& ctx, const api::ExternalMetadata& metadata) override { return inner->SaveExternalMetadata(ctx, metadata); }
  Status SaveFinalSelections(const Context& ctx, const std::string& sourcePath, const std::vector<api::ScreenshotFinalSelection>& selections) override { return inner->SaveFinalSelections(ctx, sourcePath, selections); }
  Status SavePlaylistSelection(const Context& ctx, const std::string& sourcePath, const std::vector<std::string>& playlists, bool useAll) override { return inner->SavePlaylistSelection(ctx, sourcePath, playlists, useAll); }
  Status SaveReleaseNameOverrides(const Context& ctx, const std::string& sourcePath, const api::ReleaseNameOverrides& overrides) override { return inner->SaveReleaseNameOverrides(ctx, sourcePath, overrides); }
  Status SaveScreenshot(const Context& ctx, const api::Screenshot& screenshot) override { return inner->SaveScreenshot(ctx, screenshot); }
  Status SaveTrackerMetadata(const Context& ctx, const api::TrackerMetadata& metadata) override { return inner->SaveTrackerMetadata(ctx, metadata); }
  Status SaveTrackerRuleFailures(const Context& ctx, const std::string& sourcePath, const std::string& tracker, const std::vector<api::TrackerRuleFailure>& failures) override { return inner->SaveTrackerRuleFailures(ctx, sourcePath, tracker, failures); }
  Status SaveTrackerTimestamp(const Context& ctx, const api::TrackerTimestamp& timestamp) override { return inner->SaveTrackerTimestamp(ctx, timestamp); }
  Status SaveUploadedImages(const Context& ctx, const std::string& sourcePath, const std::string& host, const std::vector<api::UploadedImageLink>& links) override { return inner->SaveUploadedImages(ctx, sourcePath, host, links); }
  Status UpsertScreenshotSlotVariants(const Context& ctx, const std::string& sourcePath, const std::vector<api::ScreenshotSlotVariant>& variants) override { return inner->UpsertScreenshotSlotVariants(ctx, sourcePath, variants); }

  // Does the real storage work. It is used without a null check, so the constructor needs a
  // repository.
  std::shared_ptr<api::MetadataRepository> inner;
  // Guards the three maps below, not the calls to inner.
  std::mutex mu;
  std::map<std::string, int> failStatus;
  // Record id to tracker, filled by CreateUploadRecord.
  std::map<int64_t, std::string> trackers;
  std::map<std::string, std::string> failCreate;
};

}  // namespace pomex::trackers::testfakes

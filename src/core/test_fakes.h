// Fakes of the service interfaces for the core's tests: they record calls and answer what the
// test sets.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/progress.h"
#include "api/services.h"
#include "base/strings.h"
#include "config/config.h"
#include "core/core.h"
#include "core/package_functions.h"
#include "testing/temp_dir.h"

namespace pomex::core::testfakes {

// Keeps each message with its level so that a test can look for it afterwards. The mutex lets code
// under test log from several threads.
class RecordingLogger final : public api::Logger {
 public:
  // Reports every level as enabled, so messages that the code builds only after asking are
  // recorded too.
  bool Enabled(api::LogLevel) const override { return true; }
  void Log(api::LogLevel level, std::string_view message) override {
    std::lock_guard lock(mu);
    lines.push_back({level, std::string(message)});
  }
  // The level must match exactly, while the text may be any part of the message: "lookup" finds
  // "tracker lookup failed". An empty text matches any message of that level.
  bool Has(api::LogLevel level, std::string_view text) {
    std::lock_guard lock(mu);
    for (const auto& [l, m] : lines) {
      if (l == level && m.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex mu;
  // A test that reads this directly while other threads may still log must hold mu.
  std::vector<std::pair<api::LogLevel, std::string>> lines;
};

// Every call goes into one shared journal so tests can check the order across services.
struct Journal {
  std::mutex mu;
  std::vector<std::string> calls;
  // Adding is locked, so services on different threads can share a journal. Reading calls directly
  // takes no lock; do it once the work has finished, or hold mu.
  void add(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
};

// Runs the metadata steps without doing their work. Most calls are listed in steps, where failStep
// can fail them and tweaks can change the record; a refresh goes to the shared journal instead.
// The journal is not owned and must outlive this object.
class FakeMetadata final : public api::MetadataService {
 public:
  explicit FakeMetadata(Journal* j) : journal(j) {}
  Result<api::PreparedMetadata> ApplyArrData(const Context&, api::PreparedMetadata m) override {
    return step("arr", std::move(m));
  }
  Result<api::PreparedMetadata> ApplyMediaDetails(const Context&, api::PreparedMetadata m) override {
    return step("media-details", std::move(m));
  }
  Result<api::PreparedMetadata> ApplyDarodIrarIDs(const Context&, api::PreparedMetadata m) override {
    return step("darodirar-ids", std::move(m));
  }
  Result<api::PreparedMetadata> ApplyTrackerClaims(const Context&, api::PreparedMetadata m) override {
    return step("tracker-claims", std::move(m));
  }
  Result<api::PreparedMetadata> EnrichTrackerData(const Context&, api::PreparedMetadata m) override {
    return step("tracker-data", std::move(m));
  }
  // Not implemented unless the test sets prepare or preparedRecord.
  Result<api::PreparedMetadata> Prepare(const Context&, api::Request req) override {
    // The call and its request are noted before any outcome is chosen, so a failed prepare can
    // still be checked.
    steps.push_back("prepare");
    prepared.push_back(req);
    // failStep comes before the prepare function, which in turn comes before preparedRecord.
    if (failStep == "prepare") return Unexpected(stepErr);
    if (prepare) return prepare(req);
    // Otherwise the set record (with the request's path and options) when there is one.
    if (!preparedRecord) return Unexpected(ErrNotImplemented);
    // Reached only with a preparedRecord. A prepare that fails or is answered by the test's
    // function leaves no journal entry, just one in steps.
    journal->add("metadata.prepare");
    // Works on a copy, so the path and options of one request do not leak into the next call.
    api::PreparedMetadata m = *preparedRecord;
    // A path set on the record wins; otherwise the request's first path is used. The options below
    // are always the request's.
    if (m.SourcePath.empty() && !req.Paths.empty()) m.SourcePath = req.Paths.front();
    m.Options = req.Options;
    return m;
  }
  Result<api::PreparedMetadata> RefreshPreparedMetadata(const Context&, api::PreparedMetadata m) override {
    // This call does not go through step, so failStep and tweaks have no effect on it; refreshErr
    // makes it fail.
    journal->add("metadata.refresh");
    if (refreshErr) return Unexpected(refreshErr);
    return m;
  }
  Result<api::PreparedMetadata> ResolveExternalIDs(const Context&, api::PreparedMetadata m) override {
    // Noted before the record is moved into step, so it shows the trackers as they arrived, even
    // if the step then fails.
    resolvedTrackers.push_back(m.Trackers);
    return step("external-ids", std::move(m));
  }
  // Records the step, fails it when it is failStep, and lets the test change the record.
  Result<api::PreparedMetadata> step(const std::string& name, api::PreparedMetadata m) {
    // With failStep set to "arr", ApplyArrData adds "arr" to steps and returns stepErr, while the
    // other steps still succeed.
    steps.push_back(name);
    if (failStep == name) return Unexpected(stepErr);
    // A tweak gets the record by reference, and the changed record is what the caller receives. It
    // does not run for a failed step.
    if (auto it = tweaks.find(name); it != tweaks.end()) it->second(m);
    return m;
  }
  Journal* journal;
  Error refreshErr;
  std::function<Result<api::PreparedMetadata>(const api::Request&)> prepare;
  // Keyed by the names passed to step, such as "arr" or "external-ids". An entry for "prepare"
  // would not run, because Prepare does not use step.
  std::map<std::string, std::function<void(api::PreparedMetadata&)>> tweaks;
  std::string failStep;
  // Set this together with failStep; it is the error the failing step returns.
  Error stepErr;
  std::vector<std::string> steps;
  std::vector<api::Request> prepared;
  std::vector<std::vector<std::string>> resolvedTrackers;
  std::optional<api::PreparedMetadata> preparedRecord;
};

// Answers with what the test has set and keeps what it was given. Each operation has its own error
// field, and the arguments are stored before that error is returned, so failed calls can be
// inspected too.
class FakeTrackers final : public api::TrackerService {
 public:
  explicit FakeTrackers(Journal* j) : journal(j) {}
  Result<api::PreparationPreview> BuildPreparation(const Context&, api::PreparedMetadata meta,
                                                   std::vector<std::string> trackers) override {
    // Each call's tracker list is kept, while prepareMeta holds the record of the latest call.
    // This operation leaves no journal entry.
    prepareCalls.push_back(std::move(trackers));
    prepareMeta = std::move(meta);
    if (prepareErr) return Unexpected(prepareErr);
    return preparation;
  }
  Result<std::vector<api::TrackerDryRunEntry>> BuildUploadDryRun(const Context&, api::PreparedMetadata meta,
                                                                 std::vector<std::string> trackers) override {
    // Written first, so a dry run that fails still shows its place in the order of calls.
    journal->add("trackers.dryrun");
    dryRunMeta = meta;
    dryRunTrackers = trackers;
    if (dryRunErr) return Unexpected(dryRunErr);
    return dryRunEntries;
  }
  Result<api::UploadSummary> Upload(const Context&, api::PreparedMetadata meta) override {
    journal->add("trackers.upload");
    // Holds the record of the latest upload; an earlier one is overwritten.
    uploaded = meta;
    if (uploadErr) return Unexpected(uploadErr);
    return summary;
  }
  Journal* journal;
  api::PreparationPreview preparation;
  Error prepareErr;
  std::vector<std::vector<std::string>> prepareCalls;
  api::PreparedMetadata prepareMeta;
  Error dryRunErr;
  std::vector<api::TrackerDryRunEntry> dryRunEntries;
  api::UploadSummary summary;
  Error uploadErr;
  api::PreparedMetadata uploaded;
  api::PreparedMetadata dryRunMeta;
  std::vector<std::string> dryRunTrackers;
};

// A client service that does nothing and finds nothing.
class NopClients final : public api::ClientService {
 public:
  // Answers with a default result and no error, so the core takes the injection as done.
  Result<api::InjectResult> Inject(const Context&, api::PreparedMetadata, api::TorrentResult) override {
    return api::InjectResult{};
  }
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context&, api::PreparedMetadata) override {
    return api::ClientSearchResult{};
  }
};

// A duplicate check that finds nothing on any tracker.
class NopDupes final : public api::DupeService {
 public:
  Result<api::DupeCheckSummary> Check(const Context&, api::PreparedMetadata meta, std::vector<std::string>) override {
    api::DupeCheckSummary s;
    // The path is copied from the record so that the summary can be matched to its release.
    s.SourcePath = meta.SourcePath;
    return s;
  }
};

class FakeClients final : public api::ClientService {
 public:
  explicit FakeClients(Journal* j) : journal(j) {}
  Result<api::InjectResult> Inject(const Context&, api::PreparedMetadata, api::TorrentResult t) override {
    // A cross-seed injection is marked by a suffix: tracker "AAA" gives "clients.inject AAA", or
    // "clients.inject AAA cross".
    journal->add("clients.inject " + t.Tracker + (t.CrossSeed ? " cross" : ""));
    injected.push_back(t);
    // A refused torrent is already in injected by now. The test for an empty failTracker keeps a
    // torrent without a tracker name from matching the unset field.
    if (!failTracker.empty() && failTracker == t.Tracker)
      return Unexpected(refusal ? refusal : errors::New("client refused"));
    return answer;
  }
  Result<api::ClientSearchResult> SearchPathedTorrents(const Context&, api::PreparedMetadata) override {
    journal->add("clients.search");
    if (searchErr) return Unexpected(searchErr);
    return search;
  }
  Journal* journal;
  std::vector<api::TorrentResult> injected;
  std::string failTracker;
  // The failure of failTracker's injection; "client refused" when unset.
  Error refusal;
  api::ClientSearchResult search;
  Error searchErr;
  // Returned for each injection that is not refused.
  api::InjectResult answer;
};

// A valid settings record whose database lives in root.
inline config::Config ValidSettings(const std::filesystem::path& root) {
  auto cfg = config::LoadEmbeddedDefaultConfig();
  // A reference into the loaded settings, so the three lines below change the record that is
  // returned. The defaults must contain this client entry.
  auto& q = cfg->TorrentClients.at("qbittorrent");
  q.QbitURL = "localhost:8080";
  q.QbitUser = "u";
  q.QbitPass = "p";
  cfg->MainSettings.DBPath = (root / "db.sqlite").string();
  return *cfg;
}

// The content depends on the size alone, so two files of equal size are identical. Byte i is i *
// 31 % 251, which gives 0, 31, 62 and so on; byte 8 is 248, byte 9 wraps to 28, and the pattern
// repeats after 251 bytes. A size of 0 makes an empty file, and an existing file is overwritten.
inline void WriteFile(const std::filesystem::path& p, size_t size) {
  // The folders must exist first, because ofstream does not create them.
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the size exact on Windows, where text mode would write a newline byte as
  // two.
  std::ofstream out(p, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 31 % 251));
}

}  // namespace pomex::core::testfakes

namespace pomex::core::testfakes {

// An image hosting service that the tests only hand around; it uploads nothing.
class FakeImages final : public api::ImageHostingService {
 public:
  // Succeeds with no candidates, so a caller sees an empty list and not a failure.
  Result<std::vector<api::ScreenshotImage>> ListCandidates(const Context&, api::PreparedMetadata, std::vector<api::ImageHostPlace>) override {
    return std::vector<api::ScreenshotImage>{};
  }
  Result<std::vector<api::UploadedImageLink>> Upload(const Context&, api::PreparedMetadata, std::string, std::string,
                                                     std::vector<api::ScreenshotImage>) override {
    return std::vector<api::UploadedImageLink>{};
  }
};

class FakeDupes final : public api::DupeService {
 public:
  explicit FakeDupes(Journal* j) : journal(j) {}
  Result<api::DupeCheckSummary> Check(const Context&, api::PreparedMetadata meta,
                                      std::vector<std::string> trackers) override {
    // The tracker list is part of the entry, in the order received: "dupes.check AAA,BBB".
    journal->add("dupes.check " + strings::Join(trackers, ","));
    checked = trackers;
    checkedMeta = meta;
    // Starts from a copy of the test's summary, which stays as it was set. Its SourcePath is
    // replaced by the record's, so setting one in the test has no effect.
    api::DupeCheckSummary s = summary;
    s.SourcePath = meta.SourcePath;
    return s;
  }
  Journal* journal;
  api::DupeCheckSummary summary;
  std::vector<std::string> checked;
  api::PreparedMetadata checkedMeta;
};

// Serves the capabilities and statuses set by the test and remembers which ids were last asked
// for.
class FakeTrackerAuth final : public api::TrackerAuthService {
 public:
  Result<std::vector<api::TrackerAuthCapability>> Capabilities(const Context&) override { return caps; }
  Result<std::vector<api::TrackerAuthStatus>> ValidateMany(const Context&, std::vector<std::string> ids) override {
    validated = ids;
    std::vector<api::TrackerAuthStatus> out;
    // The statuses come back in the order of ids, one for each. A test must set one for every id
    // that can reach this call, as at throws std::out_of_range for a missing key.
    for (const auto& id : ids) out.push_back(statuses.at(id));
    return out;
  }
  std::vector<api::TrackerAuthCapability> caps;
  std::map<std::string, api::TrackerAuthStatus> statuses;
  std::vector<std::string> validated;
};

}  // namespace pomex::core::testfakes

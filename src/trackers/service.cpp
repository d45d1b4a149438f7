#include "trackers/service.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "api/counted_error.h"
#include "api/program_stop.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/time.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/flow.h"
#include "trackers/selection.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers {

namespace {

Error canceledError(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

// What a cancelled upload's records read: stopped when the program's stop cancelled it, so that
// nobody reads a cancel the user never made.
std::string_view canceledRecordStatus(const Context& ctx) {
  return api::StoppedByProgram(ctx) ? kStatusStopped : kStatusCanceled;
}

// A failure's reason as the record keeps it: redacted, and short enough for a history row.
constexpr size_t kRecordReasonBytes = 400;

std::string recordReason(std::string_view text) {
  std::string out = redaction::RedactValue(std::string(strings::TrimSpace(text)));
  if (out.size() <= kRecordReasonBytes) return out;
  size_t cut = kRecordReasonBytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out + "…";
}

// One attempt's upload record told that its request leaves: that is stored at once, before the
// answer is awaited, and stays stored unless an answer (or proof that nothing left) comes.
class recordSendWatch final : public impl::commonhttp::UploadSendWatch {
 public:
  recordSendWatch(std::shared_ptr<api::MetadataRepository> repo, int64_t recordID)
      : repo_(std::move(repo)), recordID_(recordID) {}

  Status Leaving() override {
    // Written whatever becomes of the caller's context: the request may still leave.
    auto [write, done] = WithTimeout(Context::Background(), kUploadRecordCleanupTimeout);
    Status st = repo_->MarkUploadRecordRequestSent(write, recordID_);
    done();
    if (!st) return Unexpected(Errorf("record that the request leaves: %w", st.error()));
    unanswered_ = true;
    return OkStatus();
  }
  void Settled() override { unanswered_ = false; }
  bool Unanswered() const override { return unanswered_; }

 private:
  std::shared_ptr<api::MetadataRepository> repo_;
  int64_t recordID_;
  std::atomic<bool> unanswered_{false};
};

// The last outcome written or attempted for each tracker's upload record of one Upload call.
// Every write names the record this call made, never "the latest" of the release and tracker:
// another attempt may have made a later one.
class recordStatusTable {
 public:
  recordStatusTable(std::shared_ptr<api::MetadataRepository> repo, std::shared_ptr<api::Logger> logger)
      : repo_(std::move(repo)), logger_(std::move(logger)) {}

  void enterStored(const std::string& tracker, const std::string& status, int64_t recordID) {
    std::string id(strings::TrimSpace(tracker));
    std::lock_guard lock(mu_);
    entries_[id] = {status, "", true, recordID};
    watches_[id] = std::make_shared<recordSendWatch>(repo_, recordID);
  }

  // The record this call made for the tracker; 0 when it made none.
  int64_t recordID(std::string_view tracker) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(std::string(strings::TrimSpace(tracker)));
    return it == entries_.end() ? 0 : it->second.recordID;
  }

  // The tracker's upload context: its record is told when the request leaves.
  Context uploadContext(const Context& ctx, const std::string& tracker) {
    std::shared_ptr<recordSendWatch> watch = watchOf(tracker);
    if (!watch) return ctx;
    return WithValue(ctx, impl::commonhttp::kUploadSendWatchKey,
                     std::shared_ptr<impl::commonhttp::UploadSendWatch>(watch));
  }

  Status setRecordStatus(const Context& ctx, std::string_view tracker, std::string_view status,
                         std::string reason = {}) {
    std::string id(strings::TrimSpace(tracker));
    std::string st(strings::TrimSpace(status));
    if (id.empty() || st.empty()) return OkStatus();
    int64_t record = 0;
    {
      std::lock_guard lock(mu_);
      auto it = entries_.find(id);
      if (it != entries_.end() && it->second.status == st && it->second.persisted) return OkStatus();
      // A tracker this call made no record for has nothing to write.
      if (it == entries_.end()) return OkStatus();
      record = it->second.recordID;
    }
    std::shared_ptr<recordSendWatch> watch = watchOf(id);
    // A request that went out and got no answer stays marked, whatever the final status.
    api::UploadRecordOutcome outcome{st, watch && watch->Unanswered(), reason};
    Status written = repo_ ? repo_->UpdateUploadRecordOutcome(ctx, record, outcome) : OkStatus();
    std::lock_guard lock(mu_);
    if (!written) {
      logger_->Warnf("trackers: status update failed tracker=%s status=%s err=%s", id, st,
                     redaction::RedactValue(written.error().Message()));
      entries_[id] = {st, std::move(reason), false, record};
      return Unexpected(Errorf("trackers: status update %s (%s): %w", id, st, written.error()));
    }
    entries_[id] = {st, std::move(reason), true, record};
    return OkStatus();
  }

  // Whether this status was written for the tracker already (a site's yes written as it came):
  // true with written=false when that write failed, which the settling gives its one more attempt.
  bool attempted(std::string_view tracker, std::string_view status, bool* written) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(std::string(strings::TrimSpace(tracker)));
    if (it == entries_.end() || it->second.status != strings::TrimSpace(status)) return false;
    *written = it->second.persisted;
    return true;
  }

  // Pending records take status; unstored ones get a second attempt at their own.
  std::vector<std::string> settleRecordStatuses(const Context& ctx, std::string_view status,
                                                std::string_view pendingReason = {}) {
    struct todo {
      std::string id, status, reason;
    };
    std::vector<todo> list;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, e] : entries_) {
        if (e.status == kStatusPending || e.status == kStatusPendingInternal) {
          list.push_back({id, std::string(status), std::string(pendingReason)});
        } else if (!e.persisted) {
          list.push_back({id, e.status, e.reason});
        }
      }
    }
    std::vector<std::string> errs;
    for (const auto& t : list)
      if (auto s = setRecordStatus(ctx, t.id, t.status, t.reason); !s)
        errs.push_back(Sprintf("%s (%s): %v", t.id, t.status, s.error()));
    return errs;
  }

  // Whether a record of this call is still pending.
  bool anyPending() {
    std::lock_guard lock(mu_);
    for (const auto& [_, e] : entries_)
      if (e.status == kStatusPending || e.status == kStatusPendingInternal) return true;
    return false;
  }

 private:
  std::shared_ptr<recordSendWatch> watchOf(const std::string& tracker) {
    std::lock_guard lock(mu_);
    auto it = watches_.find(std::string(strings::TrimSpace(tracker)));
    return it == watches_.end() ? nullptr : it->second;
  }

  struct state {
    std::string status;
    std::string reason;
    bool persisted = false;
    int64_t recordID = 0;
  };
  std::shared_ptr<api::MetadataRepository> repo_;
  std::shared_ptr<api::Logger> logger_;
  std::mutex mu_;
  std::map<std::string, state> entries_;
  std::map<std::string, std::shared_ptr<recordSendWatch>> watches_;
};

// The status writes of one Upload: not cancelled with the request, limited in time. Our
// contexts cannot drop a parent's cancellation while keeping its values, and the writes need
// none of them, so this starts from the background context.
std::pair<Context, CancelFunc> uploadRecordCleanupContext(const Context&) {
  return WithTimeout(Context::Background(), kUploadRecordCleanupTimeout);
}

// However an Upload call ends (an early return, a fault thrown through it), no record it made
// stays pending: the records its normal end did not settle take "canceled" after a cancel
// ("stopped" when the program's stop made it), and "failed" with the reason otherwise.
struct pendingRecordGuard {
  recordStatusTable& table;
  const Context& ctx;
  std::string reason = "the upload stopped before its outcome was known";
  ~pendingRecordGuard() {
    try {
      if (!table.anyPending()) return;
      auto [cleanup, release] = uploadRecordCleanupContext(ctx);
      bool canceled = ctx.Done();
      (void)table.settleRecordStatuses(cleanup, canceled ? canceledRecordStatus(ctx) : kStatusFailed,
                                       canceled ? std::string_view() : std::string_view(reason));
      release();
    } catch (...) {
      // A destructor throws nothing; the records keep what they had.
    }
  }
};

}  // namespace

bool isContextCancellation(const Error& err) {
  return err && (errors::Is(err, ErrCanceled) || errors::Is(err, ErrDeadlineExceeded));
}

bool IsInternalGroup(std::string_view tracker, const config::Config& cfg, const api::PreparedMetadata& meta) {
  if (strings::TrimSpace(meta.Tag).empty()) return false;
  std::string id = NormalizeTrackerID(tracker);
  if (id.empty()) return false;
  auto it = cfg.Trackers.Trackers.find(id);
  if (it == cfg.Trackers.Trackers.end() || !it->second.Internal || it->second.InternalGroups.empty()) return false;
  // The stored tag is compared trimmed, like the configured names.
  std::string_view tag = strings::TrimSpace(meta.Tag);
  if (!tag.empty() && tag.front() == '-') tag.remove_prefix(1);
  std::string group = strings::ToLower(strings::TrimSpace(tag));
  if (group.empty()) return false;
  return std::any_of(it->second.InternalGroups.begin(), it->second.InternalGroups.end(), [&](const std::string& g) {
    return strings::ToLower(strings::TrimSpace(g)) == group;
  });
}

std::string describeTrackerFailure(std::string_view tracker, const Error& err) {
  constexpr std::string_view kPrefix = "trackers: ";
  std::string id = NormalizeTrackerID(tracker);
  std::string text = err.Message();
  std::string_view rest = text;
  if (rest.starts_with(kPrefix)) rest.remove_prefix(kPrefix.size());
  if (!id.empty() && rest.starts_with(id) &&
      (rest.size() == id.size() || rest[id.size()] == ' ' || rest[id.size()] == ':'))
    return std::string(rest);
  return id + ": " + std::string(rest);
}

Service::Service(config::Config cfg, std::shared_ptr<api::Logger> logger, std::shared_ptr<api::MetadataRepository> repo,
                 std::shared_ptr<Registry> registry, std::shared_ptr<api::ImageHostingService> images,
                 ServiceOptions opts)
    : cfg_(std::move(cfg)),
      logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()),
      repo_(std::move(repo)),
      images_(std::move(images)),
      banned_(std::move(opts.Banned)),
      registry_(std::move(registry)),
      assets_(std::move(opts.Assets)),
      render_(std::move(opts.Render)) {}

std::shared_ptr<Service> NewServiceWithRegistryAndImages(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                                         std::shared_ptr<api::MetadataRepository> repo,
                                                         std::shared_ptr<Registry> registry,
                                                         std::shared_ptr<api::ImageHostingService> images,
                                                         ServiceOptions opts) {
  return std::make_shared<Service>(config::cloneConfig(cfg), std::move(logger), std::move(repo), std::move(registry),
                                   std::move(images), std::move(opts));
}

PreloadedAssets Service::preloadAssetsLogged(const Context& ctx, const api::PreparedMetadata& meta,
                                             std::string_view warnFormat) {
  if (!assets_) return nullptr;
  auto loaded = assets_->preloadDescriptionAssetData(ctx, repo_, meta);
  if (loaded) return std::move(*loaded);
  logger_->Warnf(warnFormat, meta.SourcePath, redaction::RedactValue(loaded.error().Message()));
  return nullptr;
}

int64_t Service::maxConcurrentTrackerUploads(size_t trackers) const {
  if (trackers == 0) return 0;
  int64_t n = cfg_.PostUpload.MaxConcurrentTrackers;
  if (n < 1) n = kDefaultMaxConcurrentTrackerUploads;
  return std::min<int64_t>(n, static_cast<int64_t>(trackers));
}

Result<api::UploadSummary> Service::Upload(const Context& ctx, api::PreparedMetadata meta) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  std::vector<std::string> ids = resolveTrackers(meta.Trackers, meta.TrackersRemove, cfg_);
  ids = filterKnownTrackers(ids, logger_.get());
  const std::vector<std::string> asked = ids;
  ids = filterTrackersByRuleFailures(ids, meta.TrackerRuleFailures, meta.IgnoreTrackerRuleFailures, logger_.get());
  ids = filterTrackersByBlocks(ids, meta.BlockedTrackers, logger_.get());
  // Each tracker left out says so with the rules' words, rather than ending with no word at all.
  reportTurnedAway(ctx, meta, asked, ids);
  logger_->Debugf("trackers: resolved %d trackers", ids.size());
  if (ids.empty()) {
    logger_->Infof("trackers: no trackers configured, skipping upload");
    return api::UploadSummary{};
  }

  if (std::string group = NormalizeBannedReleaseGroup(meta.Tag); !group.empty() && banned_) {
    if (auto st = banned_->RefreshDynamic(ctx, cfg_, ids, logger_.get()); !st)
      return Unexpected(Errorf("trackers: banned groups refresh: %w", st.error()));
    for (const std::string& id : ids) {
      if (ctx.Done()) return Unexpected(canceledError(ctx));
      auto banned = banned_->IsBanned(id, group);
      if (!banned) return Unexpected(Errorf("trackers: %s banned groups: %w", id, banned.error()));
      if (*banned) {
        // The first ban stops the whole upload; each tracker's row says why it got nothing.
        Error err = Errorf("trackers: %s group %s: %w", id, group, ErrBannedGroup);
        reportBannedGroupStop(ctx, meta.SourcePath, ids, id, group, err);
        return Unexpected(err);
      }
    }
  }

  auto pendingStatus = [&](const std::string& id) {
    if (IsInternalGroup(id, cfg_, meta)) {
      logger_->Infof("trackers: marked internal tracker=%s tag=%s", id, meta.Tag);
      return std::string(kStatusPendingInternal);
    }
    return std::string(kStatusPending);
  };

  if (!registry_) {
    if (repo_) {
      for (const std::string& id : ids) {
        logger_->Debugf("trackers: creating pending record for %s", id);
        api::UploadRecord rec;
        rec.Tracker = id;
        rec.Status = pendingStatus(id);
        rec.CreatedAt = Time::Now().UTC();
        rec.SourcePath = meta.SourcePath;
        Result<int64_t> record = repo_->CreateUploadRecord(ctx, rec);
        if (!record) return Unexpected(Errorf("trackers: record %s: %w", id, record.error()));
        api::UploadRecordOutcome failed{std::string(kStatusFailed), false,
                                        recordReason(describeTrackerFailure(
                                            id, Errorf("trackers: %s: %w", id, ErrNotImplemented)))};
        if (auto st = repo_->UpdateUploadRecordOutcome(ctx, *record, failed); !st)
          logger_->Warnf("trackers: status update failed tracker=%s status=failed err=%s", id,
                         redaction::RedactValue(st.error().Message()));
      }
    }
    return Unexpected(Errorf("trackers: %s: %w", strings::Join(ids, ","), ErrNotImplemented));
  }

  recordStatusTable table(repo_, logger_);
  pendingRecordGuard guard{table, ctx};
  if (repo_) {
    for (const std::string& id : ids) {
      if (ctx.Done()) {
        auto [cleanup, release] = uploadRecordCleanupContext(ctx);
        (void)table.settleRecordStatuses(cleanup, canceledRecordStatus(ctx));
        release();
        return Unexpected(canceledError(ctx));
      }
      logger_->Debugf("trackers: creating pending record for %s", id);
      std::string status = pendingStatus(id);
      api::UploadRecord rec;
      rec.Tracker = id;
      rec.Status = status;
      rec.CreatedAt = Time::Now().UTC();
      rec.SourcePath = meta.SourcePath;
      Result<int64_t> record = repo_->CreateUploadRecord(ctx, rec);
      if (!record) {
        Error err = Errorf("trackers: record %s: %w", id, record.error());
        guard.reason = recordReason(err.Message());
        return Unexpected(err);
      }
      table.enterStored(id, status, *record);
    }
  }

  std::shared_ptr<imageHostPreflight> preflight = preflightDescriptionImageHosts(ctx, ids, meta);
  // A site's yes is written as it comes: a stop of the program while another tracker is under
  // way leaves the upload this one took recorded as taken.
  auto tookNow = [&table, &ctx](const trackerUploadResult& r) {
    if (r.err || r.notImplemented) return;
    auto [cleanup, release] = uploadRecordCleanupContext(ctx);
    (void)table.setRecordStatus(cleanup, r.tracker, r.warning ? kStatusUploadedWithWarnings : kStatusUploaded);
    release();
  };
  auto [results, poolErr] = uploadTrackersConcurrently(
      ctx, ids, preflight, meta,
      [&table](const Context& c, const std::string& id) { return table.uploadContext(c, id); }, tookNow);

  auto [cleanup, release] = uploadRecordCleanupContext(ctx);
  api::UploadSummary summary;
  std::vector<std::string> failures, notImplemented;
  std::vector<Error> failureErrs;  // kept as causes: their kinds and sentinels stay readable
  bool statusWriteFailed = false;
  auto write = [&](const std::string& id, std::string_view status, std::string reason = {}) {
    if (!repo_) return;
    if (bool written = false; table.attempted(id, status, &written)) {
      statusWriteFailed = statusWriteFailed || !written;
      return;
    }
    if (!table.setRecordStatus(cleanup, id, status, std::move(reason))) statusWriteFailed = true;
  };
  for (const trackerUploadResult& r : results) {
    if (r.notImplemented) {
      notImplemented.push_back(r.tracker);
      write(r.tracker, kStatusFailed,
            recordReason(describeTrackerFailure(r.tracker, Errorf("trackers: %s: %w", r.tracker, ErrNotImplemented))));
    } else if (r.err && poolErr && isContextCancellation(r.err)) {
      // settled as canceled below
    } else if (r.err) {
      failures.push_back(describeTrackerFailure(r.tracker, r.err));
      failureErrs.push_back(r.err);
      write(r.tracker, kStatusFailed, recordReason(failures.back()));
    } else {
      if (r.warning) {
        logger_->Warnf("trackers: %s", redaction::RedactValue(r.warning.Message()));
        write(r.tracker, kStatusUploadedWithWarnings);
      } else {
        write(r.tracker, kStatusUploaded);
      }
      // The torrents carry their attempt's record: the steps after the site write to it.
      for (api::UploadedTorrent t : r.summary.UploadedTorrents) {
        if (t.RecordID == 0) t.RecordID = table.recordID(r.tracker);
        summary.UploadedTorrents.push_back(std::move(t));
      }
      summary.Uploaded += r.summary.Uploaded;
    }
  }
  std::vector<std::string> statusErrors;
  if (repo_) {
    if (poolErr) {
      statusErrors = table.settleRecordStatuses(cleanup, canceledRecordStatus(ctx));
    } else if (statusWriteFailed) {
      statusErrors = table.settleRecordStatuses(cleanup, kStatusFailed);
    }
  }
  release();
  if (!failures.empty()) logger_->Warnf("trackers: upload failures: %s", strings::Join(failures, "; "));
  if (!notImplemented.empty()) logger_->Warnf("trackers: not implemented: %s", strings::Join(notImplemented, ","));

  Error err;
  if (poolErr) {
    err = poolErr;
  } else if (!failures.empty()) {
    err = errors::Wrapped("trackers: " + strings::Join(failures, "; "), failureErrs);
  } else if (summary.Uploaded < 1 && !notImplemented.empty()) {
    err = Errorf("trackers: %s: %w", strings::Join(notImplemented, ","), ErrNotImplemented);
  } else if (!statusErrors.empty()) {
    err = Errorf("trackers: status updates: %s", strings::Join(statusErrors, "; "));
  }
  // The successful uploads travel with the error, so the caller still counts and seeds them.
  if (err && summary.Uploaded > 0) return Unexpected(errors::Make<api::PartialUploadError>(err, summary));
  if (err) return Unexpected(err);
  return summary;
}

}  // namespace pomex::trackers

/*
 * Lists a release's pictures with their stored links, and sends chosen pictures to one host while
 * recording the links it gives. Upload checks the request and digests the files, then takes a lock
 * on source, host and scope before it reads the stored links, so it sees what a run just before it
 * saved. Pictures with a stored link, or with the same bytes as one already queued, are not sent.
 * The rest go through uploadRun, as one batch or as separate sends in a pool, under a context that
 * outlasts the caller's cancellation for a while.
 */
#include "imagehosting/service.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "api/counted_error.h"
#include "api/image_upload_tally.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/time.h"
#include "digest/file_digests.h"
#include "digest/sha256.h"
#include "imagehosting/http_helpers.h"
#include "imagehosting/service_internal.h"
#include "imagehosting/slots.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "trackers/description_assets.h"
#include "trackers/image_host_resolution.h"

namespace pomex::imagehosting {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Appended to the gallery name for menu pictures, so a gallery "Film" gets a second one called
// "Film Disc Menus".
constexpr std::string_view kMenuGallerySuffix = " Disc Menus";
// Links that finished before a cancellation are still stored; the store gets its own short limit
// because the caller's context is already done.
constexpr std::chrono::seconds kStoreAfterCancelTimeout{10};
// A picture on its way when the caller cancels may already be on the host: its answer is awaited
// this long more, so that its link is stored and the next run does not send it again.
constexpr std::chrono::seconds kAnswerAfterCancelTimeout{10};

// A picture accepted for upload. Path is absolute and cleaned, and the size and digest are taken
// before any send begins.
struct imageCandidate {
  std::string Path;
  api::ScreenshotPurpose Purpose;
  int64_t SizeBytes = 0;
  // The digest of the bytes as queued: the link made is of these bytes.
  std::string Digest;
};

// Remembers a picture's position among the candidates while it is handled in a smaller group.
struct indexedImage {
  size_t index = 0;
  std::string path;
};

// Pool tasks finish in no fixed order; the index lets their links be put back in candidate order.
struct indexedUploadResult {
  size_t index = 0;
  api::UploadedImageLink link;
};


// An exact comparison, so callers trim the stored source before asking.
bool isMenuSource(std::string_view source) {
  return source == api::kSelectionSourceMenu || source == api::kSelectionSourceDVDMenu;
}

// Gives the tracker name used in log lines; a host without an owner is logged as "shared".
std::string imageHostLogTracker(std::string_view host) {
  std::string owner = imagehostpolicy::OwnerForHost(host);
  return owner.empty() ? "shared" : owner;
}

// The file's size when it exists and is no folder.
std::optional<int64_t> regularFileSize(const std::string& path) {
  // The error_code overloads report failures here instead of throwing.
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  // A file that exists but whose size cannot be read counts as 0 bytes and so stays in the list.
  return ec ? 0 : static_cast<int64_t>(size);
}

std::string baseName(std::string_view path) { return pathutil::Base(path); }

// Returns the normal count first and the menu count second. Any purpose other than menu counts as
// normal.
std::pair<int64_t, int64_t> imagePurposeCounts(const std::vector<imageCandidate>& candidates) {
  int64_t menu = 0;
  for (const auto& c : candidates) menu += c.Purpose == api::kScreenshotPurposeMenu ? 1 : 0;
  return {static_cast<int64_t>(candidates.size()) - menu, menu};
}

std::vector<api::UploadedImageLink> orderedUploadResults(std::vector<indexedUploadResult> results) {
  // A task adds at most one result for its index, so there are no ties and an unstable sort gives
  // a fixed order.
  std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  std::vector<api::UploadedImageLink> out;
  out.reserve(results.size());
  for (auto& r : results) out.push_back(std::move(r.link));
  return out;
}

// Lets a failed run still hand over the links it made; UploadedLinksOf takes them out again. With
// no links the cause is returned unchanged.
Error withLinks(Error cause, std::vector<api::UploadedImageLink> links) {
  if (links.empty()) return cause;
  // Taken before the call below, which moves the links away.
  int64_t n = static_cast<int64_t>(links.size());
  return errors::Make<UploadedLinksError>(api::withCount(cause, n), std::move(links));
}

// One upload of a release's images to one host and scope at a time, across every service of the
// program (a settings save builds a new one). Two runs at once (two tabs' dry runs, a dry run and
// the Images step) would each send every picture, and the second set of links would replace the
// first in the store: the first pictures would stay on the host, recorded nowhere.
class uploadFlights {
 public:
  // Waits until no other run holds key; false when ctx ends first.
  bool enter(const Context& ctx, const std::string& key) {
    std::unique_lock lock(mu_);
    // The context is looked at only while the key is busy, so a free key is taken even under a
    // context that has already ended.
    while (busy_.contains(key)) {
      if (ctx.Done()) return false;
      // Nothing signals this condition when the context ends, so the wait is timed: a canceled run
      // notices within about 50 ms.
      cv_.wait_for(lock, kFlightPoll);
    }
    // Done under the same lock as the check above, so two waiting runs cannot both find the key
    // free and take it.
    busy_.insert(key);
    return true;
  }
  void leave(const std::string& key) {
    {
      std::lock_guard lock(mu_);
      busy_.erase(key);
    }
    // Waiters for different keys share one condition; waking a single one might pick a run whose
    // key is still busy.
    cv_.notify_all();
  }

 private:
  // How often a waiting run looks at its context.
  static constexpr std::chrono::milliseconds kFlightPoll{50};
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> busy_;
};

// A function-local static gives the whole process one set of keys, and its first use is
// thread-safe.
uploadFlights& flights() {
  static uploadFlights f;
  return f;
}

// Holds one key for a scope and gives it back on every way out, early error returns included.
class flightHold {
 public:
  explicit flightHold(std::string key) : key_(std::move(key)) {}
  // Stores the answer as well as returning it, so the destructor does not release a key that
  // another run holds.
  bool enter(const Context& ctx) { return held_ = flights().enter(ctx, key_); }
  ~flightHold() {
    if (held_) flights().leave(key_);
  }
  flightHold(const flightHold&) = delete;
  flightHold& operator=(const flightHold&) = delete;

 private:
  std::string key_;
  bool held_ = false;
};

// The context the pictures are sent under: it ends kAnswerAfterCancelTimeout after the caller's
// does (or when this goes), not with it. Cutting a send at the cancel loses the link of a picture
// the host may already hold; no new send is started once the caller is done.
class answerGrace {
 public:
  explicit answerGrace(const Context& caller) {
    // Built on the background context, because a child of the caller's would end at the same
    // moment as the caller's.
    auto [sendCtx, cancel] = WithCancel(Context::Background());
    ctx_ = std::move(sendCtx);
    cancel_ = std::move(cancel);
    // Started in the constructor body, when the mutex, condition and flag it uses already exist.
    // It captures this, which is why the class cannot be copied.
    watcher_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock lock(mu_);
      // False means a stop was requested before the caller ended: the sends are over and there is
      // nothing to time.
      if (!cv_.wait(lock, stop, [this] { return callerDone_; })) return;
      // The predicate never holds, so a stray wake-up does not shorten the wait; it ends when the
      // grace time is over or a stop is requested.
      cv_.wait_for(lock, stop, kAnswerAfterCancelTimeout, [] { return false; });
      cancel_();
    });
    done_ = caller.OnDone([this] {
      {
        // The flag is set under the lock, so an end that arrives before the watcher starts waiting
        // is still seen.
        std::lock_guard lock(mu_);
        callerDone_ = true;
      }
      cv_.notify_all();
    });
  }
  // The registration goes first, because its callback uses this object. The stop request then cuts
  // any remaining grace short, so the join does not wait out the full time. cancel_ may already
  // have been called by the watcher.
  ~answerGrace() {
    done_.Reset();
    watcher_.request_stop();
    watcher_.join();
    cancel_();
  }
  answerGrace(const answerGrace&) = delete;
  answerGrace& operator=(const answerGrace&) = delete;

  const Context& ctx() const { return ctx_; }

 private:
  Context ctx_;
  CancelFunc cancel_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool callerDone_ = false;
  std::jthread watcher_;
  ContextRegistration done_;
};

// The context a link is stored under: the caller's, or (once it is done) one of its own with a
// short limit, since the host already holds the picture.
template <class F>
Status storeEvenAfterCancel(const Context& ctx, F&& store) {
  // The context is examined once, before the store begins; store runs exactly once either way.
  if (!ctx.Done()) return store(ctx);
  auto [storeCtx, cancel] = WithTimeout(Context::Background(), kStoreAfterCancelTimeout);
  Status st = store(storeCtx);
  cancel();
  return st;
}

// The stored link of each candidate on this host and scope, by position (the one reuse rule: the
// picture's bytes); none where there is none (or no repository, or the store cannot be read:
// the picture is then sent).
std::vector<std::optional<api::UploadedImageLink>> storedLinksFor(const Context& ctx, const Service::State& s,
                                                                  const api::PreparedMetadata& meta,
                                                                  std::string_view host, std::string_view scope,
                                                                  const std::vector<imageCandidate>& candidates) {
  // Sized up front, so the early returns below also give one empty entry for each candidate.
  std::vector<std::optional<api::UploadedImageLink>> out(candidates.size());
  if (!s.repo) return out;
  auto links = s.repo->ListUploadedImagesByPath(ctx, meta.SourcePath);
  if (!links) {
    s.logger->Debugf("image hosting: stored links unavailable host=%s: %v", host, links.error());
    return out;
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Matched by digest and not by path: a renamed file still finds its link, and a file written
    // over no longer does.
    out[i] = trackers::storedLinkOfPicture(*links, host, scope, candidates[i].Digest);
    if (!out[i]) continue;
    // Marks the link as taken from the store and not made by this run.
    out[i]->Reused = true;
    // The link serves the picture it is reused for, whatever name its bytes were first sent under.
    out[i]->ImagePath = candidates[i].Path;
  }
  return out;
}

// One run of sends to a single host and scope. It keeps references to the service state and the
// metadata, so it must not outlive the call that made it. Its methods are const and are used from
// several pool threads at once.
class uploadRun {
 public:
  uploadRun(const Service::State& s, const api::PreparedMetadata& meta, std::string host, std::string scope)
      : s_(s), meta_(meta), host_(std::move(host)), scope_(std::move(scope)), tracker_(imageHostLogTracker(host_)) {}

  api::Logger& log() const { return *s_.logger; }

  // Joins the host's answer to what was known when the picture was queued. The digest is the
  // queued one, so the link is later matched against those bytes.
  api::UploadedImageLink linkFor(const imageCandidate& c, uploadResult r) const {
    api::UploadedImageLink link;
    link.SourcePath = meta_.SourcePath;
    link.ImagePath = c.Path;
    link.Host = host_;
    link.UsageScope = scope_;
    link.ImgURL = trimmedCopy(r.ImgURL);
    link.RawURL = trimmedCopy(r.RawURL);
    link.WebURL = trimmedCopy(r.WebURL);
    link.SizeBytes = c.SizeBytes;
    link.UploadedAt = Time::Now().UTC();
    link.ImageDigest = c.Digest;
    return link;
  }

  // Fills blank image and web links from the raw link, as the hosts that return one link need.
  void fillFromRaw(uploadResult& r, const std::string& file) const {
    // Both fallbacks rely on a filled raw link, which the callers check before they call this.
    if (strings::TrimSpace(r.ImgURL).empty()) {
      r.ImgURL = r.RawURL;
      log().Tracef("image hosting: using raw URL as img URL file=%s host=%s tracker=%s", file, host_, tracker_);
    }
    if (strings::TrimSpace(r.WebURL).empty()) {
      r.WebURL = r.RawURL;
      log().Tracef("image hosting: using raw URL as web URL file=%s host=%s tracker=%s", file, host_, tracker_);
    }
  }

  // Saves links and then updates the screenshot slots from them. A failed save is an error; a
  // failed slot update is just logged, because the links are already in the store by then. Without
  // a repository it succeeds and saves nothing.
  Status store(const Context& ctx, const std::vector<api::UploadedImageLink>& links) const {
    if (!s_.repo || links.empty()) return OkStatus();
    log().Tracef("image hosting: persisting upload records count=%d host=%s tracker=%s", int64_t(links.size()), host_,
                 tracker_);
    if (auto st = s_.repo->SaveUploadedImages(ctx, meta_.SourcePath, host_, links); !st) {
      log().Errorf("image hosting: failed to save upload records host=%s tracker=%s err=%s", host_, tracker_,
                   redaction::RedactValue(st.error().Message()));
      return Unexpected(Errorf("image hosting: %w", st.error()));
    }
    auto synced = syncScreenshotSlotVariants(ctx, s_.repo.get(), meta_.SourcePath, links);
    if (!synced) {
      log().Warnf("image hosting: failed to sync screenshot slot variants host=%s tracker=%s err=%s", host_, tracker_,
                  redaction::RedactValue(synced.error().Message()));
    } else if (synced->ordered > 0) {
      log().Debugf("image hosting: applied ordered screenshot slot fallback host=%s tracker=%s matched=%d", host_,
                   tracker_, synced->ordered);
    }
    return OkStatus();
  }

  Result<std::vector<api::UploadedImageLink>> single(const Context& ctx, const uploader& up,
                                                     const std::vector<imageCandidate>& candidates) const;
  Result<std::vector<api::UploadedImageLink>> batch(const Context& ctx, const batchUploader& up,
                                                    const std::vector<imageCandidate>& candidates) const;

 private:
  Result<std::vector<uploadResult>> uploadBatch(const Context& ctx, const batchUploader& up,
                                                const std::vector<imageCandidate>& candidates) const;
  Result<std::vector<uploadResult>> uploadHDBBatchByPurpose(const Context& ctx, const namedBatchUploader& up,
                                                            const std::vector<imageCandidate>& candidates) const;

  const Service::State& s_;
  const api::PreparedMetadata& meta_;
  std::string host_;
  std::string scope_;
  std::string tracker_;
};

// Sends each picture as its own request and saves each link as soon as the host answers. One
// failed picture does not stop the others. The outcome is decided after the pool is empty, in this
// order: cancellation, a failed save, failed sends, success.
Result<std::vector<api::UploadedImageLink>> uploadRun::single(const Context& ctx, const uploader& up,
                                                              const std::vector<imageCandidate>& candidates) const {
  // A setting of 0 or less becomes 1, so there is at least one worker.
  int64_t limit = std::max<int64_t>(1, s_.cfg.ScreenshotHandling.MaxConcurrentUploads);
  log().Infof("image hosting: starting concurrent uploads limit=%d host=%s tracker=%s", limit, host_, tracker_);
  const auto start = Clock::now();
  const bool imgbox = host_ == "imgbox";

  // Guards results and failures. Saving has a separate mutex, so a slow store does not hold up
  // tasks that just need to note a result.
  std::mutex mu;
  std::vector<indexedUploadResult> results;
  std::vector<std::string> failures;
  std::mutex keepMu;
  std::optional<Error> keepErr;
  // Saves one link at a time and remembers the first error. The sends go on after a failed save,
  // and the error is returned once they are done.
  auto keep = [&](const api::UploadedImageLink& link) {
    std::lock_guard lock(keepMu);
    // The caller's context may be done; the link the host gave is still kept.
    Status st = storeEvenAfterCancel(ctx, [&](const Context& c) { return store(c, {link}); });
    if (!st && !keepErr) keepErr = st.error();
  };
  {
    // Declared before the pool: the sends on their way end before it does.
    answerGrace sending(ctx);
    // Tasks start in candidate order, at most `limit` at once.
    WorkerPool pool(static_cast<size_t>(limit));
    for (size_t i = 0; i < candidates.size(); ++i) {
      // Stops queuing new pictures after a cancel; those already queued make the same check when
      // they start.
      if (ctx.Done()) break;
      // The index is captured by value because the loop goes on changing it. Everything else is
      // captured by reference and stays alive until the Wait below.
      pool.Submit([&, i] {
        const imageCandidate& c = candidates[i];
        // A task may wait in the queue for a while, so the caller can have canceled since it was
        // submitted.
        if (ctx.Done()) {
          std::lock_guard lock(mu);
          failures.push_back(ctx.Err().Message());
          return;
        }
        const std::string file = baseName(c.Path);
        log().Debugf("image hosting: uploading image file=%s host=%s tracker=%s size_kb=%.2f", file, host_, tracker_,
                     double(c.SizeBytes) / 1024.0);
        if (imgbox) {
          log().Debugf("imgbox: starting upload for %s", file);
          log().Tracef("imgbox: file path: %s", c.Path);
          log().Tracef("imgbox: file size: %d bytes", c.SizeBytes);
        }
        const auto began = Clock::now();
        // Uses the grace context and not the caller's, so a cancel does not cut off a picture that
        // is already on its way.
        auto result = up.Upload(sending.ctx(), c.Path);
        const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began);
        if (!result) {
          std::string safe = redaction::RedactValue(result.error().Message());
          if (imgbox) log().Debugf("imgbox: upload failed file=%s duration=%v err=%s", file, took, safe);
          log().Warnf("image hosting: upload failed file=%s host=%s tracker=%s err=%s", file, host_, tracker_, safe);
          std::lock_guard lock(mu);
          failures.push_back(Sprintf("image upload %s: %v", file, result.error()));
          return;
        }
        if (imgbox) {
          log().Debugf("imgbox: upload succeeded file=%s duration=%v", file, took);
          log().Tracef("imgbox: thumbnail URL: %s", result->ImgURL);
          log().Tracef("imgbox: original URL: %s", result->RawURL);
          log().Tracef("imgbox: image URL: %s", result->WebURL);
        }
        // The raw link is the one a host must give, since the other two can be filled from it.
        if (strings::TrimSpace(result->RawURL).empty()) {
          log().Warnf("image hosting: missing raw URL file=%s host=%s tracker=%s", file, host_, tracker_);
          std::lock_guard lock(mu);
          failures.push_back(Sprintf("image upload %s: missing raw url", file));
          return;
        }
        uploadResult r = *result;
        fillFromRaw(r, file);
        api::UploadedImageLink link = linkFor(c, std::move(r));
        // Kept as the host answers: a death in the middle of the batch loses no picture the host
        // took, and the next run does not send it again.
        keep(link);
        {
          std::lock_guard lock(mu);
          // The link is moved here, after it has been saved. It joins the results even when its
          // save failed, as the picture is on the host all the same.
          results.push_back({i, std::move(link)});
        }
        log().Debugf("image hosting: successfully uploaded file=%s host=%s tracker=%s duration=%v", file, host_,
                     tracker_, took);
      });
    }
    // Wait for every task before the block ends: they use the grace context and the locals above,
    // and afterwards the results can be read without a lock.
    pool.Wait();
  }

  std::vector<api::UploadedImageLink> links = orderedUploadResults(std::move(results));
  // Checked first, so a canceled run is reported as canceled even if every send got its answer.
  if (ctx.Done()) {
    // What the host already holds was kept as it answered, so a retry does not upload it again.
    Error canceled = Errorf("image hosting: upload canceled: %w", ctx.Err());
    // With a failed save the error joins both causes and carries no links, so UploadedLinksOf
    // gives an empty list for it.
    if (keepErr) return Unexpected(errors::Join({canceled, *keepErr}));
    return Unexpected(withLinks(canceled, std::move(links)));
  }
  if (!links.empty()) {
    // The average is wall time over links, not the time of one send. Four pictures at a limit of
    // 2, each taking 4 s, finish in 8 s and show an average of 2 s.
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    log().Infof("image hosting: completed uploads count=%d host=%s tracker=%s duration=%v avg=%v",
                int64_t(links.size()), host_, tracker_, elapsed, elapsed / int64_t(links.size()));
  }
  if (keepErr) return Unexpected(*keepErr);
  if (s_.repo && !links.empty()) {
    log().Debugf("image hosting: upload records persisted successfully host=%s tracker=%s", host_, tracker_);
  }
  if (!failures.empty()) {
    log().Warnf("image hosting: upload batch completed host=%s tracker=%s failures=%d successes=%d", host_, tracker_,
                int64_t(failures.size()), int64_t(links.size()));
    // For one failure among three pictures this reads "1 of 3 uploads failed:" followed by the
    // reasons, joined by semicolons. The two links that were made travel with the error.
    Error err = errors::New(Sprintf("image hosting: %d of %d uploads failed: %s", int64_t(failures.size()),
                                    int64_t(candidates.size()), strings::Join(failures, "; ")));
    return Unexpected(withLinks(err, std::move(links)));
  }
  return links;
}

// Sends normal and menu pictures to separate galleries and merges the answers back into candidate
// order.
Result<std::vector<uploadResult>> uploadRun::uploadHDBBatchByPurpose(
    const Context& ctx, const namedBatchUploader& up, const std::vector<imageCandidate>& candidates) const {
  std::vector<indexedImage> menu, normal;
  // Each picture keeps its position. For normal, menu, normal the groups hold positions 0 and 2,
  // and position 1.
  for (size_t i = 0; i < candidates.size(); ++i) {
    (candidates[i].Purpose == api::kScreenshotPurposeMenu ? menu : normal).push_back({i, candidates[i].Path});
  }
  const std::string gallery = resolveGalleryName(meta_);
  std::vector<uploadResult> out(candidates.size());
  // The normal group goes first. A group without pictures is skipped, so no request is made for
  // it.
  for (const auto& [group, name] : {std::pair{&normal, gallery}, std::pair{&menu, gallery + std::string(kMenuGallerySuffix)}}) {
    if (group->empty()) continue;
    std::vector<std::string> paths;
    for (const auto& img : *group) paths.push_back(img.path);
    auto results = up.UploadBatchWithName(ctx, paths, name);
    if (!results) return Unexpected(Errorf("image hosting: upload named batch: %w", results.error()));
    // The answers are matched to pictures by position, so a different count would give pictures
    // the wrong links or read past the end.
    if (results->size() != paths.size()) {
      return Unexpected(errors::New(Sprintf("image hosting: HDB batch returned %d images for %d uploads",
                                            int64_t(results->size()), int64_t(paths.size()))));
    }
    // In the example of positions 0 and 2, the second answer of the normal group lands in out[2].
    for (size_t k = 0; k < group->size(); ++k) out[(*group)[k].index] = (*results)[k];
  }
  return out;
}

// Picks how the batch is sent: with a gallery name when the uploader can take one, split by
// purpose when the host is also hdb, and as a plain batch otherwise.
Result<std::vector<uploadResult>> uploadRun::uploadBatch(const Context& ctx, const batchUploader& up,
                                                         const std::vector<imageCandidate>& candidates) const {
  std::vector<std::string> paths;
  for (const auto& c : candidates) paths.push_back(c.Path);
  // A named uploader is recognised by its run-time type, so a new one needs no change here.
  if (const auto* named = dynamic_cast<const namedBatchUploader*>(&up)) {
    if (strings::EqualFold(strings::TrimSpace(host_), "hdb")) return uploadHDBBatchByPurpose(ctx, *named, candidates);
    auto results = named->UploadBatchWithName(ctx, paths, resolveGalleryName(meta_));
    if (!results) return Unexpected(Errorf("image hosting: upload named batch: %w", results.error()));
    return results;
  }
  auto results = up.UploadBatch(ctx, paths);
  if (!results) return Unexpected(Errorf("image hosting: upload batch: %w", results.error()));
  return results;
}

// Sends all pictures in one go and saves their links together. Unlike single, it either returns a
// link for each picture or fails as a whole.
Result<std::vector<api::UploadedImageLink>> uploadRun::batch(const Context& ctx, const batchUploader& up,
                                                             const std::vector<imageCandidate>& candidates) const {
  // This affects the log alone; the split itself is made in uploadHDBBatchByPurpose.
  if (host_ == "hdb") {
    auto [normal, menu] = imagePurposeCounts(candidates);
    log().Infof("image hosting: HDB gallery upload plan host=%s tracker=%s normal=%d menu=%d", host_, tracker_, normal,
                menu);
  }
  log().Debugf("image hosting: starting batch upload host=%s tracker=%s", host_, tracker_);
  // A batch on its way when the caller cancels is seen to its answer as single sends are.
  Result<std::vector<uploadResult>> results = Unexpected(ErrCanceled);
  {
    // The block ends the grace as soon as the answer is in, before the links are checked and
    // saved.
    answerGrace sending(ctx);
    results = uploadBatch(sending.ctx(), up, candidates);
  }
  if (!results) {
    log().Errorf("image hosting: batch upload failed host=%s tracker=%s err=%s", host_, tracker_,
                 redaction::RedactValue(results.error().Message()));
    return Unexpected(results.error());
  }
  // The loop below pairs results with candidates by index, so the counts have to agree first.
  if (results->size() != candidates.size()) {
    return Unexpected(errors::New(Sprintf("image hosting: batch upload count mismatch for %s", host_)));
  }
  std::vector<api::UploadedImageLink> links;
  for (size_t i = 0; i < candidates.size(); ++i) {
    uploadResult r = (*results)[i];
    const std::string file = baseName(candidates[i].Path);
    // One blank raw link fails the batch before anything is saved, whereas single notes it and
    // keeps the other links.
    if (strings::TrimSpace(r.RawURL).empty()) {
      return Unexpected(errors::New(Sprintf("image upload %s: missing raw url", file)));
    }
    fillFromRaw(r, file);
    links.push_back(linkFor(candidates[i], std::move(r)));
  }
  // Runs even when the caller has canceled, so a finished batch is saved and returned as a
  // success.
  POMEX_RETURN_IF_ERROR(storeEvenAfterCancel(ctx, [&](const Context& c) { return store(c, links); }));
  log().Infof("image hosting: completed batch upload count=%d host=%s tracker=%s", int64_t(links.size()), host_,
              tracker_);
  return links;
}

}  // namespace

UploadedLinksError::UploadedLinksError(Error cause, std::vector<api::UploadedImageLink> links)
    : Cause(std::move(cause)), Links(std::move(links)) {}

// Gives a copy of the links an error carries, or an empty list when it carries none.
std::vector<api::UploadedImageLink> UploadedLinksOf(const Error& err) {
  const auto* carrying = errors::As<UploadedLinksError>(err);
  return carrying ? carrying->Links : std::vector<api::UploadedImageLink>{};
}

// Judges by the name alone and ignores case, so "A.PNG" passes. The file is not opened.
bool isAllowedImageExt(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/shots.png/file" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  std::string ext = strings::ToLower(path.substr(dot));
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".webp";
}

// Takes the first name that is not blank, from the full release name down to the file name, then
// the last part of the source path, then a fixed default. The result is therefore blank only if
// that default is.
std::string resolveGalleryName(const api::PreparedMetadata& meta) {
  for (const std::string* s : {&meta.ReleaseName, &meta.ReleaseNameNoTag, &meta.Release.Title, &meta.Filename}) {
    if (std::string t = trimmedCopy(*s); !t.empty()) return t;
  }
  // A base of "." or "/" stands for a folder or the root and would make no useful title.
  if (std::string t = trimmedCopy(pathutil::Base(meta.SourcePath)); !t.empty() && t != "." && t != "/") return t;
  return std::string(kDefaultGalleryName);
}

// Merges three sources into one list: recorded screenshots, final selections and pictures known
// just from stored links. A path appears once, from the first source that has it. The order of
// places matters, since the first place with a link for the picture's bytes supplies the one
// shown.
Result<std::vector<api::ScreenshotImage>> Service::ListCandidates(const Context& ctx, api::PreparedMetadata meta,
                                                                  std::vector<api::ImageHostPlace> places) {
  if (ctx.Done()) return Unexpected(Errorf("image hosting: list candidates canceled: %w", ctx.Err()));
  // Listing cannot do without a repository, while Upload can: it then sends the pictures and saves
  // nothing.
  if (!state_ || !state_->repo) return Unexpected(errors::New("image hosting: repository not configured"));
  if (strings::TrimSpace(meta.SourcePath).empty()) return Unexpected(ErrInvalidInput);
  api::Logger& log = *state_->logger;
  auto& repo = *state_->repo;

  auto shots = repo.ListScreenshotsByPath(ctx, meta.SourcePath);
  if (!shots) return Unexpected(Errorf("image hosting: %w", shots.error()));
  auto uploaded = repo.ListUploadedImagesByPath(ctx, meta.SourcePath);
  if (!uploaded) return Unexpected(Errorf("image hosting: %w", uploaded.error()));
  std::vector<api::ScreenshotFinalSelection> finals;
  // Final selections refine the list but are not required; when they cannot be read, listing goes
  // on without them.
  if (auto f = repo.ListFinalSelections(ctx, meta.SourcePath); f) {
    finals = std::move(*f);
  } else {
    log.Debugf("image hosting: final selections unavailable: %v", f.error());
  }

  std::map<std::string, std::string> finalSource;
  // Keys are trimmed because lookups use trimmed paths. If a path is selected twice, the later
  // entry decides its source.
  for (const auto& f : finals) finalSource[trimmedCopy(f.ImagePath)] = trimmedCopy(f.Source);
  // A listed picture shows a link of its own bytes only, by the one reuse rule, on the places
  // the trackers take their images from: a link stored for a picture since written over is of
  // another picture, and one held for another host or scope is not what the upload uses.
  std::set<std::string> distinctLinked;
  // Used just for the count in the closing log line.
  for (const auto& l : *uploaded) distinctLinked.insert(l.ImagePath);
  // Remembers the answer for each path, including "no link", so a picture is looked up at most
  // once.
  std::map<std::string, std::optional<api::UploadedImageLink>> linkByPath;
  auto linkOf = [&](const std::string& path) -> const api::UploadedImageLink* {
    // With nothing stored there is nothing to match, which saves reading and digesting the files.
    if (uploaded->empty()) return nullptr;
    // Adds an empty entry on the first request for a path. References into a std::map stay valid
    // as it grows, so the pointer returned below does too.
    auto [it, fresh] = linkByPath.try_emplace(path);
    if (fresh) {
      if (places.empty()) {
        // No tracker named: the newest link of the picture's bytes anywhere.
        auto any = trackers::linksOfPictures(*uploaded, {path});
        if (!any.empty()) {
          // Picks the latest upload time; of several links with the same time the first is taken.
          it->second = *std::max_element(any.begin(), any.end(), [](const auto& a, const auto& b) {
            return a.UploadedAt.Before(b.UploadedAt);
          });
        }
      } else {
        // Digested once, outside the loop, since the bytes are the same for every place.
        const std::string bytes = digest::PictureDigest(path);
        for (const auto& p : places) {
          // The assignment is also the test: the loop ends at the first place that has a link, and
          // if none has, the entry stays empty.
          if ((it->second = trackers::storedLinkOfPicture(*uploaded, p.Host, p.UsageScope, bytes))) break;
        }
      }
    }
    return it->second ? &*it->second : nullptr;
  };
  auto menuByFinal = [&](const std::string& path) {
    auto it = finalSource.find(path);
    return it != finalSource.end() && isMenuSource(it->second);
  };
  auto copyLink = [&](api::ScreenshotImage& img, const api::UploadedImageLink& l, std::string_view what) {
    img.Host = l.Host;
    img.ImgURL = l.ImgURL;
    img.RawURL = l.RawURL;
    img.WebURL = l.WebURL;
    img.UploadedAt = l.UploadedAt;
    log.Tracef("image hosting: found %s file=%s host=%s tracker=%s", what, baseName(img.Path), l.Host,
               imageHostLogTracker(l.Host));
  };

  std::vector<api::ScreenshotImage> out;
  // Shared by the three passes below, which is how an earlier source wins over a later one.
  std::set<std::string> listed;
  // A listed image: a trimmed path not listed yet, with an image extension, naming a file.
  auto listable = [&](std::string_view raw) -> std::optional<api::ScreenshotImage> {
    std::string path = trimmedCopy(raw);
    // The checks on the text come first, so the disk is not touched for paths that would be
    // refused anyway.
    if (path.empty() || listed.contains(path) || !isAllowedImageExt(path)) return std::nullopt;
    auto size = regularFileSize(path);
    if (!size) return std::nullopt;
    api::ScreenshotImage img;
    img.Path = path;
    img.SizeBytes = *size;
    return img;
  };
  auto add = [&](api::ScreenshotImage img, std::string_view what) {
    if (const auto* l = linkOf(img.Path)) copyLink(img, *l, what);
    // The path is noted before the image is moved into the list, because the move may empty it.
    listed.insert(img.Path);
    out.push_back(std::move(img));
  };
  // Screenshots come first because they carry the time, purpose and dimensions that the other two
  // sources do not supply here.
  for (const auto& shot : *shots) {
    auto img = listable(shot.ImagePath);
    if (!img) continue;
    img->TimestampSeconds = shot.Timestamp;
    img->Purpose = shot.Purpose;
    img->Width = shot.Width;
    img->Height = shot.Height;
    // A selection made from a menu overrides the purpose recorded with the screenshot; a blank
    // purpose becomes final.
    if (menuByFinal(img->Path)) {
      img->Purpose = std::string(api::kScreenshotPurposeMenu);
    } else if (img->Purpose.empty()) {
      img->Purpose = std::string(api::kScreenshotPurposeFinal);
    }
    add(std::move(*img), "uploaded image");
  }
  // Adds the selections that were not among the screenshots. They get no time here and are sorted
  // by the value a new ScreenshotImage starts with.
  for (const auto& f : finals) {
    auto img = listable(f.ImagePath);
    if (!img) continue;
    img->Purpose = std::string(isMenuSource(trimmedCopy(f.Source)) ? api::kScreenshotPurposeMenu
                                                                    : api::kScreenshotPurposeFinal);
    add(std::move(*img), "uploaded final selection");
  }
  // Adds pictures known from stored links alone, provided the file is still on disk.
  for (const auto& l : *uploaded) {
    auto img = listable(l.ImagePath);
    if (!img) continue;
    img->Purpose = std::string(menuByFinal(img->Path) ? api::kScreenshotPurposeMenu : api::kScreenshotPurposeFinal);
    // Looks the link up again instead of using l, because the file may hold other bytes now than
    // when l was made.
    if (const auto* own = linkOf(img->Path)) copyLink(*img, *own, "uploaded-only image");
    listed.insert(img->Path);
    out.push_back(std::move(*img));
  }
  // Stable, so pictures with equal times keep their order: screenshots, then selections, then
  // stored links.
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.TimestampSeconds < b.TimestampSeconds; });
  log.Debugf("image hosting: returning candidate images count=%d uploaded=%d", int64_t(out.size()),
             int64_t(distinctLinked.size()));
  return out;
}

// Returns links in the order of the given images, with repeated paths dropped. All images are
// checked before the first is sent, so one bad path fails the call with nothing uploaded. An error
// from a run that sent pictures may carry the links already made.
Result<std::vector<api::UploadedImageLink>> Service::Upload(const Context& ctx, api::PreparedMetadata meta,
                                                            std::string host, std::string usageScope,
                                                            std::vector<api::ScreenshotImage> images) {
  if (ctx.Done()) return Unexpected(Errorf("image hosting: upload canceled: %w", ctx.Err()));
  if (!state_) return Unexpected(errors::New("image hosting: service not configured"));
  const State& s = *state_;
  host = strings::ToLower(strings::TrimSpace(host));
  if (host.empty()) return Unexpected(ErrInvalidInput);
  std::string scope = trimmedCopy(usageScope);
  // A blank scope means the global one, and the owner check below then applies to it as well.
  if (scope.empty()) scope = std::string(trackers::kGlobalUsageScope);
  // A host owned by a tracker is accepted only with that tracker's scope, compared without regard
  // to case. Links stored under another scope would not be found when that scope is asked for.
  if (std::string owner = imagehostpolicy::OwnerForHost(host); !owner.empty()) {
    std::string expected = trackers::TrackerImageUsageScope(owner);
    if (!strings::EqualFold(scope, expected)) {
      return Unexpected(errors::New(Sprintf("image hosting: host %q is scoped to tracker %s: expected scope %q, got %q",
                                            host, owner, expected, scope)));
    }
  }
  if (images.empty()) return Unexpected(ErrInvalidInput);
  auto found = s.uploaders.find(host);
  // A host registered with a null uploader is treated like one that is not registered.
  if (found == s.uploaders.end() || !found->second) {
    return Unexpected(errors::New(Sprintf("image hosting: unsupported host %q", host)));
  }
  if (strings::TrimSpace(meta.SourcePath).empty()) return Unexpected(ErrInvalidInput);
  if (ctx.Done()) return Unexpected(Errorf("image hosting: upload canceled: %w", ctx.Err()));

  api::Logger& log = *s.logger;
  const std::string tracker = imageHostLogTracker(host);
  log.Infof("image hosting: uploading images count=%d host=%s tracker=%s", int64_t(images.size()), host, tracker);
  log.Debugf("image hosting: upload source path=%s host=%s tracker=%s", meta.SourcePath, host, tracker);

  std::vector<imageCandidate> candidates;
  // Paths already accepted. This catches the same path given twice; different files with the same
  // bytes are dealt with by digest further down.
  std::set<std::string> queued;
  for (const auto& img : images) {
    std::string path = trimmedCopy(img.Path);
    if (path.empty()) return Unexpected(ErrInvalidInput);
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) return Unexpected(Errorf("image hosting: resolve image path: %w", errors::New(ec.message())));
    // Makes spellings of one path equal, so "/a/x/../b.png" and "/a/b.png" count as a single
    // picture.
    path = pathutil::Clean(abs.string());
    if (!isAllowedImageExt(path)) return Unexpected(ErrInvalidInput);
    if (queued.contains(path)) {
      log.Tracef("image hosting: skipping duplicate file=%s host=%s tracker=%s", baseName(path), host, tracker);
      continue;
    }
    auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) {
      std::string why = ec ? ec.message() : std::string("no such file or directory");
      return Unexpected(Errorf("image hosting: stat image path: %w", errors::New(Sprintf("stat %s: %s", path, why))));
    }
    if (fs::is_directory(st)) return Unexpected(ErrInvalidInput);
    auto size = fs::file_size(path, ec);
    if (ec) return Unexpected(Errorf("image hosting: stat image path: %w", errors::New(ec.message())));
    // An empty digest is taken as a failed read. Going on with one would make unreadable files
    // look like copies of each other.
    std::string bytes = digest::PictureDigest(path);
    if (bytes.empty()) return Unexpected(Errorf("image hosting: read image: %w", errors::New(Sprintf("read %s", path))));
    queued.insert(path);
    candidates.push_back({path, img.Purpose, static_cast<int64_t>(size), std::move(bytes)});
    log.Tracef("image hosting: queued file=%s host=%s tracker=%s size_kb=%.2f", baseName(path), host, tracker,
               double(size) / 1024.0);
  }
  if (candidates.empty()) return Unexpected(ErrInvalidInput);
  log.Tracef("image hosting: prepared unique images count=%d host=%s tracker=%s", int64_t(candidates.size()), host,
             tracker);

  // The separator is a control character, so parts such as "ab" and "c" do not give the same key
  // as "a" and "bc". The key is held until this function returns, which covers sending as well as
  // saving; the next run then finds these links.
  flightHold flight(Sprintf("%s\x1f%s\x1f%s", trimmedCopy(meta.SourcePath), host, trackers::normalizeUsageScope(scope)));
  // False means the context ended while another run held the key. Nothing has been sent at this
  // point.
  if (!flight.enter(ctx)) return Unexpected(Errorf("image hosting: upload canceled: %w", ctx.Err()));
  // What a run before this one stored for the same pictures is theirs: it is not sent again.
  std::vector<std::optional<api::UploadedImageLink>> stored = storedLinksFor(ctx, s, meta, host, scope, candidates);
  // The same bytes are one picture: of files holding the same bytes, the first is sent and the
  // others take its link.
  std::vector<imageCandidate> sending;
  // candidates.size() marks a candidate that is not sent itself; it is larger than any real index
  // in sending.
  std::vector<size_t> sentAs(candidates.size(), candidates.size());  // candidate → its index in sending
  std::map<std::string, size_t> firstOfBytes;                           // digest → candidate sent for it
  std::vector<std::optional<size_t>> twinOf(candidates.size());
  // Example: digests A, B, A, C with B already stored. Candidates 0 and 3 are sent, sentAs becomes
  // 0, 4, 4, 1 and twinOf[2] is 0.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (stored[i]) continue;
    // Keeps the first candidate seen for a digest; a later one finds that index and becomes its
    // twin.
    auto [first, fresh] = firstOfBytes.try_emplace(candidates[i].Digest, i);
    if (!fresh) {
      twinOf[i] = first->second;
      continue;
    }
    sentAs[i] = sending.size();
    sending.push_back(candidates[i]);
  }
  // The count covers twins as well as stored pictures: in the example it is 2 of 4.
  if (sending.size() < candidates.size()) {
    log.Debugf("image hosting: already uploaded count=%d of=%d host=%s tracker=%s",
               int64_t(candidates.size() - sending.size()), int64_t(candidates.size()), host, tracker);
  }
  std::vector<api::UploadedImageLink> made;
  // Reports a zero, so a run that found every link in the store is counted too.
  if (sending.empty()) api::CountImagesSent(ctx, host, 0);
  if (!sending.empty()) {
    uploadRun run(s, meta, host, scope);
    // An uploader that can take a batch is always given one, even for a single picture.
    const auto* batch = dynamic_cast<const batchUploader*>(found->second.get());
    auto sent = batch ? run.batch(ctx, *batch, sending) : run.single(ctx, *found->second, sending);
    // On failure the count comes from the links inside the error, so pictures that reached the
    // host before it are included.
    api::CountImagesSent(ctx, host,
                         sent ? int64_t(sent->size()) : int64_t(UploadedLinksOf(sent.error()).size()));
    // A failure carries only the links this run made: a roll-back must not drop another run's.
    if (!sent) return sent;
    // On success made holds one link for each entry of sending, in the same order, which is what
    // the lookups by sentAs rely on.
    made = std::move(*sent);
  }
  // Every candidate's link in candidate order, the stored ones among those just made.
  std::vector<api::UploadedImageLink> out;
  out.reserve(candidates.size());
  // Each candidate takes its link from one of three places: the store, its twin's new link, or its
  // own new link.
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (stored[i]) {
      out.push_back(std::move(*stored[i]));
    } else if (twinOf[i]) {
      // Two steps: twinOf names the candidate sent for these bytes, and sentAs gives that
      // candidate's place in made. In the example, candidate 2 leads to candidate 0 and so to
      // made[0].
      const size_t at = sentAs[*twinOf[i]];
      if (at >= made.size()) continue;
      api::UploadedImageLink twin = made[at];
      twin.ImagePath = candidates[i].Path;
      // The twin's link is marked as reused because the picture was sent once. It gets its own
      // path here and is not saved separately; later runs find it by digest.
      twin.Reused = true;
      out.push_back(std::move(twin));
    } else if (sentAs[i] < made.size()) {
      out.push_back(made[sentAs[i]]);
    }
  }
  return out;
}

// Builds the service on a registry supplied by the caller. A null logger is replaced by one that
// does nothing, so the code above can use it unchecked. The repository may stay null, and its
// users check for that.
std::shared_ptr<Service> newServiceWithUploaders(std::shared_ptr<api::Logger> logger,
                                                 std::shared_ptr<api::MetadataRepository> repo,
                                                 const config::Config& cfg, uploaderRegistry uploaders) {
  auto state = std::make_shared<Service::State>();
  state->cfg = cfg;
  state->logger = logger ? std::move(logger) : std::make_shared<api::NopLogger>();
  state->repo = std::move(repo);
  state->uploaders = std::move(uploaders);
  return std::make_shared<Service>(std::move(state));
}

// Builds the service with the registry made from the configuration and a new upload client.
std::shared_ptr<Service> NewService(std::shared_ptr<api::Logger> logger, std::shared_ptr<api::MetadataRepository> repo,
                                    const config::Config& cfg) {
  httpclient::Client client = newUploadClient(nullptr);
  return newServiceWithUploaders(std::move(logger), std::move(repo), cfg, newUploaderRegistry(&client, cfg));
}

}  // namespace pomex::imagehosting

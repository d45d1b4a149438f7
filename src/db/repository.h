// SQLiteRepository: the open database file and everything stored per release and per setting.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/repository.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "db/errors.h"
#include "db/logger.h"
#include "db/sqlite.h"

namespace pomex::db {

// Connection settings made at every opening.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};
// The busy retry: at most this many attempts, waiting kBusyRetryStep times the attempt number
// between them.
inline constexpr int kBusyRetryAttempts = 3;
inline constexpr std::chrono::milliseconds kBusyRetryStep{50};

// The settings store hands over and receives JSON values; a decoder reads one into a record.
using JSONDecoder = std::function<Status(const json::Value&)>;
// Runs inside the settings write transaction before any section is written.
using PreSaveFunc = std::function<Status(const Context&, Tx&)>;

// What a release step's standing result was made from: the key of its inputs, a key of the
// result itself (what a later step's key is built on), the trackers it covers, the request inputs
// it was made with and its words.
struct StepResultRow {
  std::string SourcePath;
  std::string Step;
  std::string InputKey;
  std::string ResultKey;
  std::vector<std::string> Trackers;
  // JSON of the request's ids and release-name overrides the step ran with, or "".
  std::string Inputs;
  std::string Note;
  // JSON the step keeps beside its words (a duplicate check's outcome), or "".
  std::string Detail;
  Time MadeAt;
};

class SQLiteRepository : public api::MetadataRepository, public api::ScreenshotLifecycleRepository {
 public:
  virtual ~SQLiteRepository();

  // ---- connection ----
  std::string DBPath() const;
  std::shared_ptr<Handle> RawDB() const;
  Status Close();
  Status Migrate();
  Status MigrateContext(const Context& ctx);

  // ---- release snapshots and upload records ----
  Result<api::FileMetadata> GetByPath(const Context& ctx, const std::string& path);
  Status Save(const Context& ctx, const api::FileMetadata& metadata);
  // A pending record made here belongs to an attempt of this program until one of the by-id
  // writes ends it. A pending record that is not one of those was left by a program that
  // stopped: the lists read it "not-sent" when its request never went out, and "stopped" with its
  // request-sent flag when it went out unanswered (the site may have it).
  Result<int64_t> CreateUploadRecord(const Context& ctx, const api::UploadRecord& record);
  Status UpdateLatestUploadRecordStatus(const Context& ctx, const std::string& sourcePath, const std::string& tracker,
                                        const std::string& status);
  Status UpdateUploadRecordStatus(const Context& ctx, int64_t recordID, const std::string& status);
  Status MarkUploadRecordRequestSent(const Context& ctx, int64_t recordID);
  Status UpdateUploadRecordOutcome(const Context& ctx, int64_t recordID, const api::UploadRecordOutcome& outcome);
  Result<std::vector<api::UploadRecord>> ListUploadHistoryByPath(const Context& ctx, const std::string& sourcePath);
  // Each release's records, read as ListUploadHistoryByPath reads them (newest first), of the
  // release at sourcePath or of every release when it is empty.
  Result<std::map<std::string, std::vector<api::UploadRecord>>> ListUploadHistoryByRelease(
      const Context& ctx, const std::string& sourcePath);
  // Every record stored as pending, as stored.
  Result<std::vector<api::UploadRecord>> ListPendingUploads(const Context& ctx);
  Result<std::vector<api::HistoryEntry>> ListHistoryEntries(const Context& ctx);

  // ---- external ids, provider metadata and DVD media info ----
  Result<api::ExternalIDs> GetExternalIDs(const Context& ctx, const std::string& sourcePath);
  Status SaveExternalIDs(const Context& ctx, const api::ExternalIDs& ids);
  Result<api::ExternalMetadata> GetExternalMetadata(const Context& ctx, const std::string& sourcePath);
  Status SaveExternalMetadata(const Context& ctx, const api::ExternalMetadata& metadata);
  Result<api::DVDDarodIrar> GetDVDDarodIrar(const Context& ctx, const std::string& sourcePath);
  Status SaveDVDDarodIrar(const Context& ctx, const api::DVDDarodIrar& info);

  // ---- overrides and selections ----
  Result<api::ReleaseNameOverrides> GetReleaseNameOverrides(const Context& ctx, const std::string& sourcePath);
  Status SaveReleaseNameOverrides(const Context& ctx, const std::string& sourcePath,
                                  const api::ReleaseNameOverrides& overrides);
  Status DeleteReleaseNameOverrides(const Context& ctx, const std::string& sourcePath);
  Result<api::PlaylistSelection> GetPlaylistSelection(const Context& ctx, const std::string& sourcePath);
  Status SavePlaylistSelection(const Context& ctx, const std::string& sourcePath,
                               const std::vector<std::string>& playlists, bool useAll);
  Status DeletePlaylistSelection(const Context& ctx, const std::string& sourcePath);

  // ---- what each release step's result was made from ----
  Status SaveStepResult(const Context& ctx, const StepResultRow& row);
  // The release's rows by step; none is an empty map.
  Result<std::map<std::string, StepResultRow>> ListStepResults(const Context& ctx, const std::string& sourcePath);
  Status DeleteStepResults(const Context& ctx, const std::string& sourcePath, const std::vector<std::string>& steps);
  Result<api::DescriptionOverride> GetDescriptionOverride(const Context& ctx, const std::string& sourcePath,
                                                          const std::string& groupKey);
  Result<std::vector<api::DescriptionOverride>> ListDescriptionOverridesByPath(const Context& ctx,
                                                                              const std::string& sourcePath);
  Status SaveDescriptionOverride(const Context& ctx, const api::DescriptionOverride& override_);
  Status DeleteDescriptionOverride(const Context& ctx, const std::string& sourcePath, const std::string& groupKey,
                                   const std::vector<std::string>& trackers);
  Result<std::vector<api::DroppedDescriptionEdit>> ListDroppedDescriptionEdits(const Context& ctx,
                                                                              const std::string& sourcePath);
  Status SaveDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath,
                                     const std::vector<api::DroppedDescriptionEdit>& edits);
  Status DeleteDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath);

  // ---- tracker rule failures, timestamps and tracker metadata ----
  Status SaveTrackerRuleFailures(const Context& ctx, const std::string& sourcePath, const std::string& tracker,
                                 const std::vector<api::TrackerRuleFailure>& failures);
  Result<std::vector<api::TrackerRuleFailure>> ListTrackerRuleFailuresByPath(const Context& ctx,
                                                                            const std::string& sourcePath);
  Result<Time> GetTrackerTimestamp(const Context& ctx, const std::string& tracker);
  Status SaveTrackerTimestamp(const Context& ctx, const api::TrackerTimestamp& timestamp);
  Status SaveTrackerMetadata(const Context& ctx, const api::TrackerMetadata& metadata);
  Result<std::vector<api::TrackerMetadata>> ListTrackerMetadataByPath(const Context& ctx,
                                                                     const std::string& sourcePath);

  // ---- screenshots and final selections ----
  Status SaveScreenshot(const Context& ctx, const api::Screenshot& screenshot);
  Result<std::vector<api::Screenshot>> ListScreenshotsByPath(const Context& ctx, const std::string& sourcePath);
  Status DeleteScreenshot(const Context& ctx, const std::string& imagePath);
  Status SaveFinalSelections(const Context& ctx, const std::string& sourcePath,
                             const std::vector<api::ScreenshotFinalSelection>& selections);
  Result<std::vector<api::ScreenshotFinalSelection>> ListFinalSelections(const Context& ctx,
                                                                        const std::string& sourcePath);
  Status DeleteFinalSelection(const Context& ctx, const std::string& imagePath);
  Status ReplaceNormalFinalSelections(const Context& ctx, const std::string& sourcePath,
                                      const std::vector<api::ScreenshotFinalSelection>& selections);

  // ---- disc-menu screens: DVD-menu captures and menu images added by hand ----
  Status AppendManualMenuScreenshots(const Context& ctx, const std::string& sourcePath,
                                     const std::vector<api::Screenshot>& screenshots,
                                     const std::vector<api::ScreenshotFinalSelection>& selections) override;
  // Returns the image paths of the replaced DVD-menu screens; the caller removes those files.
  Result<std::vector<std::string>> ReplaceDVDMenuScreenshots(
      const Context& ctx, const std::string& sourcePath, const std::vector<api::Screenshot>& screenshots,
      const std::vector<api::ScreenshotFinalSelection>& selections) override;
  Result<api::DiscMenuDeleteResult> DeleteDiscMenuScreenshot(const Context& ctx, const std::string& sourcePath,
                                                             const std::string& imagePath) override;
  Status RestoreDiscMenuScreenshot(const Context& ctx, const std::string& sourcePath,
                                   const api::DiscMenuDeleteResult& deleted) override;

  // ---- screenshot slots and variants ----
  Status ReplaceScreenshotSlots(const Context& ctx, const std::string& sourcePath,
                                const std::vector<api::ScreenshotSlot>& slots);
  Result<std::vector<api::ScreenshotSlot>> ListScreenshotSlotsByPath(const Context& ctx,
                                                                    const std::string& sourcePath);
  Status UpsertScreenshotSlotVariants(const Context& ctx, const std::string& sourcePath,
                                      const std::vector<api::ScreenshotSlotVariant>& variants);

  // ---- uploaded images and stored release paths ----
  Status SaveUploadedImages(const Context& ctx, const std::string& sourcePath, const std::string& host,
                            const std::vector<api::UploadedImageLink>& links);
  Result<std::vector<api::UploadedImageLink>> ListUploadedImagesByPath(const Context& ctx,
                                                                      const std::string& sourcePath);
  Status DeleteUploadedImage(const Context& ctx, const std::string& sourcePath, const std::string& imagePath,
                             const std::string& host);
  Result<std::vector<std::string>> ListStoredReleasePaths(const Context& ctx);

  // ---- release purge ----
  // Deletes everything stored about the release path (trimmed), its upload records included.
  Status PurgeContentData(const Context& ctx, const std::string& sourcePath) override;
  // The same, but keeps the upload records: the user's history of what was uploaded survives a
  // purge of stale facts (after external-id overrides change).
  Status PurgeContentDataKeepingUploads(const Context& ctx, const std::string& sourcePath) override;

  // ---- settings sections ----
  Status SaveConfigSection(const Context& ctx, const std::string& section, const json::Value& value);
  Status SaveConfigSections(const Context& ctx, const std::map<std::string, json::Value>& sections);
  Status LoadConfigSection(const Context& ctx, const std::string& section, json::Value& dest);
  Status LoadConfigSection(const Context& ctx, const std::string& section, const JSONDecoder& dest);
  Status SaveFullConfig(const Context& ctx, const json::Value& value);
  Status SaveFullConfigWithPreSave(const Context& ctx, const json::Value& value, const PreSaveFunc& pre_save);
  Status LoadFullConfig(const Context& ctx, json::Value& dest);
  Status LoadFullConfig(const Context& ctx, const JSONDecoder& dest);
  Result<Time> ConfigSectionLastUpdated(const Context& ctx, const std::string& section);

  // ---- write helpers shared by every method ----
  // One write statement under the busy retry; failures read "db <operation>: <cause>".
  Result<ExecResult> execWrite(const Context& ctx, std::string_view operation, std::string_view sql,
                               const Args& args = {});
  // One write transaction under the busy retry: fn's error rolls back and is returned as it is.
  Status withWriteTx(const Context& ctx, std::string_view operation, const std::function<Status(Tx&)>& fn);

 private:
  friend Result<std::shared_ptr<SQLiteRepository>> OpenWithLoggerContext(const Context&, std::string_view,
                                                                         std::shared_ptr<Logger>);
  SQLiteRepository(std::shared_ptr<Handle> db, std::shared_ptr<Logger> logger, std::string path);

  Status checkOpen() const;
  Status purgeContent(const Context& ctx, const std::string& sourcePath, bool keep_uploads);
  Status saveFullConfigSections(const Context& ctx, const std::map<std::string, std::string>& sections,
                                const PreSaveFunc* pre_save);

  // The pending upload records whose attempts run in this program (see CreateUploadRecord).
  bool liveUploadRecord(int64_t id) const;
  void endLiveUploadRecord(int64_t id, std::string_view status);

  std::shared_ptr<Handle> db_;
  std::shared_ptr<Logger> logger_;
  std::string path_;
  mutable std::mutex liveMu_;
  std::set<int64_t> liveUploads_;
};

// Puts a rewritten list of final selections in its final form: DVD-menu screens, then menu
// images, then normal screenshots, each group by order, repeats dropped, orders from 0.
std::vector<api::ScreenshotFinalSelection> orderFinalSelections(
    const std::string& path, const std::vector<api::ScreenshotFinalSelection>& selections);

// Opens and checks the database (one connection, foreign keys, busy timeout, WAL for files); does
// not migrate. An empty path is the default database file.
Result<std::shared_ptr<SQLiteRepository>> OpenWithLoggerContext(const Context& ctx, std::string_view path,
                                                                std::shared_ptr<Logger> logger);
Result<std::shared_ptr<SQLiteRepository>> OpenContext(const Context& ctx, std::string_view path);

// Waits between attempts; replaceable so tests need not sleep.
using RetrySleeper = std::function<Status(const Context&, std::chrono::milliseconds)>;

// Runs attempt up to three times while it fails with a busy error.
Status retryBusyContext(const Context& ctx, Logger& logger, std::string_view operation,
                        const std::function<Status()>& attempt, const RetrySleeper& sleeper = nullptr);

// Whether path names an in-memory database (":memory:" or a "file:" URI with mode=memory).
bool isMemorySQLitePath(std::string_view path);

// A failure of the library to write the database at dbPath (an I/O, read-only, full or cannot-open
// error), worded as the data root refusal it was (paths::ErrDataRootNotWritable, paths::ErrDiskFull)
// when its file system is read-only or has no room; any other error is returned as it is.
Error dbWriteRefusal(const Error& err, const std::string& dbPath, bool readOnlyFileSystem, bool noRoomLeft);

}  // namespace pomex::db

// The persistence of per-release data. The SQLite repository implements both interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "api/screenshots.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace pomex::api {

// Each operation takes the Context first and reports failure through its Status or Result, so a
// caller must check the answer before using a value. Rows are mostly addressed by the release's
// source path; image paths, tracker names and record ids serve where a row is found another way.
// Where a Save call has no path parameter, the record passed in has to name its own key.
class MetadataRepository {
 public:
  // Virtual, so that an implementation can be destroyed through a pointer to this interface.
  virtual ~MetadataRepository();

  // Adds one attempt's record and answers its id: the attempt's later writes name that id.
  virtual pomex::Result<int64_t> CreateUploadRecord(const Context& ctx, const UploadRecord& record) = 0;
  // Deletes the edit saved for trackers (any group key), or with none given, the edit of the
  // group key stored without its trackers.
  virtual Status DeleteDescriptionOverride(const Context& ctx, const std::string& sourcePath,
                                           const std::string& groupKey, const std::vector<std::string>& trackers) = 0;
  // Forgets the release's dropped description edits (the user saved or reset one since).
  virtual Status DeleteDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath) = 0;
  // The image path is the only key here: the caller cannot limit the deletion to one release.
  virtual Status DeleteFinalSelection(const Context& ctx, const std::string& imagePath) = 0;
  virtual Status DeletePlaylistSelection(const Context& ctx, const std::string& sourcePath) = 0;
  virtual Status DeleteReleaseNameOverrides(const Context& ctx, const std::string& sourcePath) = 0;
  virtual Status DeleteScreenshot(const Context& ctx, const std::string& imagePath) = 0;
  // The host is part of the key, so a link at one host can be deleted without naming the links the
  // same image has at others.
  virtual Status DeleteUploadedImage(const Context& ctx, const std::string& sourcePath,
                                     const std::string& imagePath, const std::string& host) = 0;
  // The return type has no optional, so a path with nothing stored can only come back as an error
  // or as a record without data. The same holds for the other Get calls, and callers have to be
  // ready for what the implementation chooses.
  virtual pomex::Result<FileMetadata> GetByPath(const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<DVDDarodIrar> GetDVDDarodIrar(const Context& ctx, const std::string& sourcePath) = 0;
  // A release can have an edit for each group key, so the path alone is not enough here;
  // ListDescriptionOverridesByPath gives them all.
  virtual pomex::Result<DescriptionOverride> GetDescriptionOverride(const Context& ctx, const std::string& sourcePath,
                                                             const std::string& groupKey) = 0;
  virtual pomex::Result<ExternalIDs> GetExternalIDs(const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<ExternalMetadata> GetExternalMetadata(const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<PlaylistSelection> GetPlaylistSelection(const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<ReleaseNameOverrides> GetReleaseNameOverrides(const Context& ctx,
                                                               const std::string& sourcePath) = 0;
  // Kept by tracker and not by release. SaveTrackerTimestamp takes a whole TrackerTimestamp, but
  // only the time comes back.
  virtual pomex::Result<Time> GetTrackerTimestamp(const Context& ctx, const std::string& tracker) = 0;
  virtual pomex::Result<std::vector<DescriptionOverride>> ListDescriptionOverridesByPath(
      const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<std::vector<DroppedDescriptionEdit>> ListDroppedDescriptionEdits(
      const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<std::vector<ScreenshotFinalSelection>> ListFinalSelections(const Context& ctx,
                                                                            const std::string& sourcePath) = 0;
  // Takes no path, so it covers the whole store; the same goes for ListPendingUploads and
  // ListStoredReleasePaths.
  virtual pomex::Result<std::vector<HistoryEntry>> ListHistoryEntries(const Context& ctx) = 0;
  virtual pomex::Result<std::vector<UploadRecord>> ListPendingUploads(const Context& ctx) = 0;
  virtual pomex::Result<std::vector<ScreenshotSlot>> ListScreenshotSlotsByPath(const Context& ctx,
                                                                        const std::string& sourcePath) = 0;
  virtual pomex::Result<std::vector<Screenshot>> ListScreenshotsByPath(const Context& ctx,
                                                                const std::string& sourcePath) = 0;
  virtual pomex::Result<std::vector<std::string>> ListStoredReleasePaths(const Context& ctx) = 0;
  virtual pomex::Result<std::vector<TrackerMetadata>> ListTrackerMetadataByPath(const Context& ctx,
                                                                         const std::string& sourcePath) = 0;
  // Reads the failures of a release across its trackers, while SaveTrackerRuleFailures writes
  // those of one tracker at a time.
  virtual pomex::Result<std::vector<TrackerRuleFailure>> ListTrackerRuleFailuresByPath(
      const Context& ctx, const std::string& sourcePath) = 0;
  virtual pomex::Result<std::vector<UploadRecord>> ListUploadHistoryByPath(const Context& ctx,
                                                                    const std::string& sourcePath) = 0;
  virtual pomex::Result<std::vector<UploadedImageLink>> ListUploadedImagesByPath(const Context& ctx,
                                                                          const std::string& sourcePath) = 0;
  // The wider of the two purges: it also removes the upload records, the dropped description edits
  // and the image host links that the call below keeps.
  virtual Status PurgeContentData(const Context& ctx, const std::string& sourcePath) = 0;
  // The same, but the upload records (the user's history), the dropped description edits and the
  // links the image hosts gave stay.
  virtual Status PurgeContentDataKeepingUploads(const Context& ctx, const std::string& sourcePath) = 0;
  // Takes the release's slots as one list. To write variants without passing the slots again, use
  // UpsertScreenshotSlotVariants.
  virtual Status ReplaceScreenshotSlots(const Context& ctx, const std::string& sourcePath,
                                        const std::vector<ScreenshotSlot>& slots) = 0;
  // There is no path parameter, so the metadata must already hold the path that GetByPath will be
  // asked for.
  virtual Status Save(const Context& ctx, const FileMetadata& metadata) = 0;
  virtual Status SaveDVDDarodIrar(const Context& ctx, const DVDDarodIrar& info) = 0;
  // The group key has to be set in the record, since it is not passed beside it. The parameter's
  // trailing underscore keeps it apart from the specifier override.
  virtual Status SaveDescriptionOverride(const Context& ctx, const DescriptionOverride& override_) = 0;
  // Replaces the release's dropped description edits with these (all of one release).
  virtual Status SaveDroppedDescriptionEdits(const Context& ctx, const std::string& sourcePath,
                                             const std::vector<DroppedDescriptionEdit>& edits) = 0;
  virtual Status SaveExternalIDs(const Context& ctx, const ExternalIDs& ids) = 0;
  virtual Status SaveExternalMetadata(const Context& ctx, const ExternalMetadata& metadata) = 0;
  // The path is passed beside the list so that an empty list still names its release.
  virtual Status SaveFinalSelections(const Context& ctx, const std::string& sourcePath,
                                     const std::vector<ScreenshotFinalSelection>& selections) = 0;
  // The list and the flag are saved in one call, so a reader of the PlaylistSelection can tell
  // "use all" from a list that happens to be empty.
  virtual Status SavePlaylistSelection(const Context& ctx, const std::string& sourcePath,
                                       const std::vector<std::string>& playlists, bool useAll) = 0;
  // ReleaseNameOverrides holds only naming choices and no path, so the release has to be named
  // separately.
  virtual Status SaveReleaseNameOverrides(const Context& ctx, const std::string& sourcePath,
                                          const ReleaseNameOverrides& overrides) = 0;
  virtual Status SaveScreenshot(const Context& ctx, const Screenshot& screenshot) = 0;
  virtual Status SaveTrackerMetadata(const Context& ctx, const TrackerMetadata& metadata) = 0;
  // Path and tracker are both given apart from the list, so an empty list still says whose
  // failures are meant.
  virtual Status SaveTrackerRuleFailures(const Context& ctx, const std::string& sourcePath,
                                         const std::string& tracker,
                                         const std::vector<TrackerRuleFailure>& failures) = 0;
  virtual Status SaveTrackerTimestamp(const Context& ctx, const TrackerTimestamp& timestamp) = 0;
  virtual Status SaveUploadedImages(const Context& ctx, const std::string& sourcePath, const std::string& host,
                                    const std::vector<UploadedImageLink>& links) = 0;
  // Finds its record by release and tracker and takes the latest, so once a second attempt has
  // begun, this reaches the second attempt's record. An attempt that holds an id from
  // CreateUploadRecord should use the calls below that take the id.
  virtual Status UpdateLatestUploadRecordStatus(const Context& ctx, const std::string& sourcePath,
                                                const std::string& tracker, const std::string& status) = 0;
  // The status of the record with this id (a later step of its own attempt).
  virtual Status UpdateUploadRecordStatus(const Context& ctx, int64_t recordID, const std::string& status) = 0;
  // The record with this id: its upload request is about to go out.
  virtual Status MarkUploadRecordRequestSent(const Context& ctx, int64_t recordID) = 0;
  // The status, request-sent flag and reason of the record with this id, in one statement.
  virtual Status UpdateUploadRecordOutcome(const Context& ctx, int64_t recordID,
                                           const UploadRecordOutcome& outcome) = 0;
  // Works on variants of slots, not on the slots themselves, and takes them for one release per
  // call.
  virtual Status UpsertScreenshotSlotVariants(const Context& ctx, const std::string& sourcePath,
                                              const std::vector<ScreenshotSlotVariant>& variants) = 0;
};

// The screenshot operations that keep several tables in step.
class ScreenshotLifecycleRepository {
 public:
  // Virtual for the same reason as in MetadataRepository: owners may hold only this interface.
  virtual ~ScreenshotLifecycleRepository();

  // The screenshots and their final selections go in together, so the implementation can write
  // both or neither. Existing menu screenshots are added to, where ReplaceDVDMenuScreenshots puts
  // new ones in their place.
  virtual Status AppendManualMenuScreenshots(const Context& ctx, const std::string& sourcePath,
                                             const std::vector<Screenshot>& screenshots,
                                             const std::vector<ScreenshotFinalSelection>& selections) = 0;
  // Keep the result for as long as the deletion may have to be undone: RestoreDiscMenuScreenshot
  // needs it, and the path alone cannot bring the screenshot back.
  virtual pomex::Result<DiscMenuDeleteResult> DeleteDiscMenuScreenshot(const Context& ctx, const std::string& sourcePath,
                                                                const std::string& imagePath) = 0;
  // Returns the image paths that were replaced.
  virtual pomex::Result<std::vector<std::string>> ReplaceDVDMenuScreenshots(
      const Context& ctx, const std::string& sourcePath, const std::vector<Screenshot>& screenshots,
      const std::vector<ScreenshotFinalSelection>& selections) = 0;
  // Takes selections only, with no Screenshot records, unlike the two menu calls above that take
  // both lists.
  virtual Status ReplaceNormalFinalSelections(const Context& ctx, const std::string& sourcePath,
                                              const std::vector<ScreenshotFinalSelection>& selections) = 0;
  // The undo of DeleteDiscMenuScreenshot. Pass the same source path and the result which that call
  // returned.
  virtual Status RestoreDiscMenuScreenshot(const Context& ctx, const std::string& sourcePath,
                                           const DiscMenuDeleteResult& deleted) = 0;
};

}  // namespace pomex::api

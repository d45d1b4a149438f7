/*
 * Defines the JSON form of the screenshot, image-host and DVD menu records. Each JSONFields
 * template names a record's keys and passes its members by reference to a visitor, and the macro
 * after it builds the record's ToJSON and FromJSON from that one list, so writing and reading
 * cannot drift apart. Records that hold other records rely on those records' own lists. The last
 * function works on a finished menu capture and adds a warning to it.
 */
#include "api/screenshots.h"

#include "api/record_json.h"

namespace pomex::api {

// The record is taken by non-const reference so that a reading visitor can store into it. A member
// added to the struct but not listed here would stay out of the JSON and come back with its
// default value.
template <class V>
void JSONFields(ScreenshotImage& s, V& v) {
  v("Index", s.Index);
  v("TimestampSeconds", s.TimestampSeconds);
  v("Path", s.Path);
  v("Purpose", s.Purpose);
  v("Width", s.Width);
  v("Height", s.Height);
  v("SizeBytes", s.SizeBytes);
  // OmitEmpty leaves the key out when the member is blank, so a consumer must accept an image
  // without these keys.
  v.OmitEmpty("Host", s.Host);
  v.OmitEmpty("ImgURL", s.ImgURL);
  v.OmitEmpty("RawURL", s.RawURL);
  v.OmitEmpty("WebURL", s.WebURL);
  // This is a plain call among the OmitEmpty ones, so the key stays even when no upload time is
  // set.
  v("UploadedAt", s.UploadedAt);
  // Zero already means "not known" here and "landed where asked" for RequestedSeconds, so a
  // dropped key loses nothing: the member keeps its default of 0.
  v.OmitEmpty("FrameNumber", s.FrameNumber);
  v.OmitEmpty("RequestedSeconds", s.RequestedSeconds);
}
POMEX_API_RECORD_JSON(ScreenshotImage)

template <class V>
void JSONFields(Screenshot& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("ImagePath", s.ImagePath);
  // Also in seconds, though the key lacks the unit that ScreenshotImage spells out as
  // TimestampSeconds.
  v("Timestamp", s.Timestamp);
  v("FrameNumber", s.FrameNumber);
  v("Width", s.Width);
  v("Height", s.Height);
  v("Purpose", s.Purpose);
  v("CapturedAt", s.CapturedAt);
}
POMEX_API_RECORD_JSON(Screenshot)

template <class V>
void JSONFields(ScreenshotSelection& s, V& v) {
  v("Index", s.Index);
  v("TimestampSeconds", s.TimestampSeconds);
  v("Frame", s.Frame);
  v("Source", s.Source);
}
POMEX_API_RECORD_JSON(ScreenshotSelection)

template <class V>
void JSONFields(ScreenshotFinalSelection& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("ImagePath", s.ImagePath);
  v("Order", s.Order);
  v("Source", s.Source);
  v("SelectedAt", s.SelectedAt);
}
POMEX_API_RECORD_JSON(ScreenshotFinalSelection)

template <class V>
void JSONFields(ScreenshotLinkedImage& s, V& v) {
  v("Tracker", s.Tracker);
  v("URL", s.URL);
  v("Path", s.Path);
  v("Host", s.Host);
}
POMEX_API_RECORD_JSON(ScreenshotLinkedImage)

template <class V>
void JSONFields(ScreenshotPlan& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("DiscType", s.DiscType);
  v("DurationSeconds", s.DurationSeconds);
  v("FrameRate", s.FrameRate);
  v("SuggestedSelections", s.SuggestedSelections);
  v("ExistingScreenshots", s.ExistingScreenshots);
  v("ExistingTrackerScreenshots", s.ExistingTrackerScreenshots);
  // These are ScreenshotImage records, not the ScreenshotFinalSelection records that the name
  // suggests.
  v("FinalSelections", s.FinalSelections);
  v("TrackerImageLinks", s.TrackerImageLinks);
  v("PreviewImages", s.PreviewImages);
  // Held as text rather than as a Time, so it crosses as a plain string.
  v("MetadataTimestamp", s.MetadataTimestamp);
  v("RequiresManualFrames", s.RequiresManualFrames);
  v("Notes", s.Notes);
}
POMEX_API_RECORD_JSON(ScreenshotPlan)

template <class V>
void JSONFields(ScreenshotPreview& s, V& v) {
  v("TimestampSeconds", s.TimestampSeconds);
  // Base64 turns 3 bytes into 4 characters, so a 3000-byte image becomes 4000 characters of JSON.
  v("ImageBytes", s.ImageBytes);
  v("Width", s.Width);
  v("Height", s.Height);
  v("SizeBytes", s.SizeBytes);
}
POMEX_API_RECORD_JSON(ScreenshotPreview)

template <class V>
void JSONFields(ScreenshotError& s, V& v) {
  v("Index", s.Index);
  v("Message", s.Message);
}
POMEX_API_RECORD_JSON(ScreenshotError)

template <class V>
void JSONFields(ScreenshotResult& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Purpose", s.Purpose);
  v("Images", s.Images);
  v("Tonemapped", s.Tonemapped);
  v("UsedLibplacebo", s.UsedLibplacebo);
  // Images and Errors are separate lists, so one result can carry both captured images and
  // failures.
  v("Errors", s.Errors);
}
POMEX_API_RECORD_JSON(ScreenshotResult)

template <class V>
void JSONFields(ScreenshotSlotVariant& s, V& v) {
  // SourcePath and SlotOrder are repeated from the slot, so a variant can still be matched to it
  // when listed on its own, as in DiscMenuDeleteResult.
  v("SourcePath", s.SourcePath);
  v("SlotOrder", s.SlotOrder);
  v("Host", s.Host);
  v("UsageScope", s.UsageScope);
  v("ImagePath", s.ImagePath);
  v("ImgURL", s.ImgURL);
  v("RawURL", s.RawURL);
  v("WebURL", s.WebURL);
  v("UploadedAt", s.UploadedAt);
}
POMEX_API_RECORD_JSON(ScreenshotSlotVariant)

template <class V>
void JSONFields(ScreenshotSlot& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("SlotOrder", s.SlotOrder);
  v("SourceKind", s.SourceKind);
  v("OriginalKey", s.OriginalKey);
  v("OriginalURL", s.OriginalURL);
  v("OriginalHost", s.OriginalHost);
  v("ImagePath", s.ImagePath);
  v("FromDescription", s.FromDescription);
  v("Tracker", s.Tracker);
  v("SectionKind", s.SectionKind);
  v("RenderInScreenshots", s.RenderInScreenshots);
  v("Variants", s.Variants);
}
POMEX_API_RECORD_JSON(ScreenshotSlot)

template <class V>
void JSONFields(UploadedImageLink& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("ImagePath", s.ImagePath);
  v("Host", s.Host);
  v("UsageScope", s.UsageScope);
  v("ImgURL", s.ImgURL);
  v("RawURL", s.RawURL);
  v("WebURL", s.WebURL);
  v("SizeBytes", s.SizeBytes);
  v("UploadedAt", s.UploadedAt);
  // Written even when blank, so a link stored without a digest shows an empty string rather than a
  // missing key.
  v("ImageDigest", s.ImageDigest);
  v("Reused", s.Reused);
}
POMEX_API_RECORD_JSON(UploadedImageLink)

template <class V>
void JSONFields(UploadImageHostFailure& s, V& v) {
  v("Host", s.Host);
  v("UsageScope", s.UsageScope);
  v("Trackers", s.Trackers);
  v("Message", s.Message);
}
POMEX_API_RECORD_JSON(UploadImageHostFailure)

template <class V>
void JSONFields(UploadImagesResult& s, V& v) {
  v("Links", s.Links);
  v("Failures", s.Failures);
}
POMEX_API_RECORD_JSON(UploadImagesResult)

template <class V>
void JSONFields(DiscMenuDeleteResult& s, V& v) {
  v("Selection", s.Selection);
  // An optional record: it may be absent, unlike Selection, which is always written.
  v("Screenshot", s.Screenshot);
  v("UploadedImages", s.UploadedImages);
  v("ScreenshotSlots", s.ScreenshotSlots);
  v("ScreenshotSlotVariants", s.ScreenshotSlotVariants);
  // A number, not a list; the link records themselves are in UploadedImages.
  v("UploadedLinks", s.UploadedLinks);
}
POMEX_API_RECORD_JSON(DiscMenuDeleteResult)

template <class V>
void JSONFields(DVDMenuCaptureImage& s, V& v) {
  // Embed puts the screenshot's keys beside Discovery instead of under a key of their own, so a
  // key added to this record must not match one of ScreenshotImage's.
  v.Embed(s.ScreenshotImage);
  v("Discovery", s.Discovery);
}
POMEX_API_RECORD_JSON(DVDMenuCaptureImage)

template <class V>
void JSONFields(DVDMenuCaptureWarning& s, V& v) {
  v("Code", s.Code);
  v("Message", s.Message);
}
POMEX_API_RECORD_JSON(DVDMenuCaptureWarning)

template <class V>
void JSONFields(DVDMenuEngineInfo& s, V& v) {
  v("EngineVersion", s.EngineVersion);
  v("SchemaVersion", s.SchemaVersion);
  v("SupportedFeatures", s.SupportedFeatures);
  v("FFmpegVersion", s.FFmpegVersion);
  v("FFmpegDVDVideo", s.FFmpegDVDVideo);
  v("MissingFFmpegOptions", s.MissingFFmpegOptions);
  v("Renderer", s.Renderer);
}
POMEX_API_RECORD_JSON(DVDMenuEngineInfo)

template <class V>
void JSONFields(DVDMenuCaptureResult& s, V& v) {
  v("SourcePath", s.SourcePath);
  v("Images", s.Images);
  v("SelectedLanguage", s.SelectedLanguage);
  v("Region", s.Region);
  v("DiscoveredMenus", s.DiscoveredMenus);
  v("VisitedStates", s.VisitedStates);
  v("VisitedButtons", s.VisitedButtons);
  v("MaxItems", s.MaxItems);
  v("Complete", s.Complete);
  v("Partial", s.Partial);
  v("Truncated", s.Truncated);
  v("Warnings", s.Warnings);
  v("Engine", s.Engine);
}
POMEX_API_RECORD_JSON(DVDMenuCaptureResult)

template <class V>
void JSONFields(DVDMenuCaptureSnapshot& s, V& v) {
  // This record's keys start in lower case, unlike the others here. The nested result keeps its
  // own spelling, so the source path is "sourcePath" at the top but "SourcePath" inside "result".
  v("jobID", s.JobID);
  v("sourcePath", s.SourcePath);
  v("status", s.Status);
  v("phase", s.Phase);
  v("message", s.Message);
  v("discoveredMenus", s.DiscoveredMenus);
  v("visitedStates", s.VisitedStates);
  v("visitedButtons", s.VisitedButtons);
  v("capturedCount", s.CapturedCount);
  v("warningCount", s.WarningCount);
  // Result is not optional, so the key is there with default values even when no capture has
  // filled it.
  v("result", s.Result);
  v("error", s.Error);
  v("startedAt", s.StartedAt);
  v("finishedAt", s.FinishedAt);
}
POMEX_API_RECORD_JSON(DVDMenuCaptureSnapshot)

void AddStructuralDiscoveryWarning(DVDMenuCaptureResult& result) {
  // Calling this again on the same result changes nothing. With two structural images and no
  // warnings, the first call adds one warning and the second finds its code and returns.
  bool structural = false;
  for (const auto& image : result.Images) {
    // The comparison is exact and case-sensitive; other discovery values are ignored.
    if (image.Discovery == kDVDMenuDiscoveryStructural) structural = true;
  }
  if (!structural) return;
  // Only the code is compared, so a warning with this code but different wording also counts as
  // present.
  for (const auto& warning : result.Warnings) {
    if (warning.Code == kStructuralDiscoveryWarningCode) return;
  }
  // The constants are string_views, which do not convert to std::string implicitly, so both
  // strings are built explicitly.
  result.Warnings.push_back({std::string(kStructuralDiscoveryWarningCode),
                             std::string(kStructuralDiscoveryWarningMessage)});
}

}  // namespace pomex::api

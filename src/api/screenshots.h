// A release's images: planned and captured screenshots, the final choice, description slots,
// image-host links and DVD menu screens with their capture job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"

namespace pomex::api {

// "preview" (one frame shown to the user), "final" (for the descriptions) or "menu".
using ScreenshotPurpose = std::string;
inline constexpr std::string_view kScreenshotPurposePreview = "preview";
inline constexpr std::string_view kScreenshotPurposeFinal = "final";
inline constexpr std::string_view kScreenshotPurposeMenu = "menu";

// Sources of a final selection; the last two are the menu sources.
inline constexpr std::string_view kSelectionSourceGenerated = "generated";
inline constexpr std::string_view kSelectionSourceExisting = "existing";
inline constexpr std::string_view kSelectionSourceMenu = "menu";
inline constexpr std::string_view kSelectionSourceDVDMenu = "dvd_menu";

// How the menu engine found a screen; "structural" is an inventory of the disc's structure
// rather than navigation that reaches it.
using DVDMenuDiscovery = std::string;
inline constexpr std::string_view kDVDMenuDiscoveryStructural = "structural";

inline constexpr std::string_view kStructuralDiscoveryWarningCode = "structural_discovery";
inline constexpr std::string_view kStructuralDiscoveryWarningMessage =
    "Some menu screens were found through structural inventory rather than reachable navigation.";

// One screenshot file as the front end sees it.
struct ScreenshotImage {
  int64_t Index = 0;
  double TimestampSeconds = 0;
  std::string Path;
  api::ScreenshotPurpose Purpose;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t SizeBytes = 0;
  std::string Host;
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  Time UploadedAt;
  // The frame actually captured (0 when not known), and the time asked for when the capture
  // landed elsewhere (an input seek that can only start at a key frame); 0 when it did not.
  int64_t FrameNumber = 0;
  double RequestedSeconds = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotImage> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotImage&, const ScreenshotImage&) = default;
};

// A captured screenshot as the repository stores it.
struct Screenshot {
  std::string SourcePath;
  std::string ImagePath;
  double Timestamp = 0;  // seconds into the video
  int64_t FrameNumber = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  api::ScreenshotPurpose Purpose;
  Time CapturedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<Screenshot> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};

// A frame chosen for capture.
struct ScreenshotSelection {
  int64_t Index = 0;
  double TimestampSeconds = 0;
  int64_t Frame = 0;
  std::string Source;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotSelection> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotSelection&, const ScreenshotSelection&) = default;
};

// One image of the user's final choice.
struct ScreenshotFinalSelection {
  std::string SourcePath;
  std::string ImagePath;
  int64_t Order = 0;
  std::string Source;
  Time SelectedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotFinalSelection> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotFinalSelection&, const ScreenshotFinalSelection&) = default;
};

// An image that a tracker's description already links to.
struct ScreenshotLinkedImage {
  std::string Tracker;
  std::string URL;
  std::string Path;
  std::string Host;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotLinkedImage> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotLinkedImage&, const ScreenshotLinkedImage&) = default;
};

struct ScreenshotPlan {
  std::string SourcePath;
  std::string DiscType;
  double DurationSeconds = 0;
  double FrameRate = 0;
  std::vector<api::ScreenshotSelection> SuggestedSelections;
  std::vector<api::ScreenshotImage> ExistingScreenshots;
  std::vector<api::ScreenshotImage> ExistingTrackerScreenshots;
  std::vector<api::ScreenshotImage> FinalSelections;
  std::vector<api::ScreenshotLinkedImage> TrackerImageLinks;
  std::vector<api::ScreenshotImage> PreviewImages;
  std::string MetadataTimestamp;
  bool RequiresManualFrames = false;
  // What the plan could not read as it should, in words: a damaged IFO whose cells would have
  // timed the frames.
  std::vector<std::string> Notes;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotPlan> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotPlan&, const ScreenshotPlan&) = default;
};

// One frame rendered for a preview; the image crosses as base64 text.
struct ScreenshotPreview {
  double TimestampSeconds = 0;
  std::vector<uint8_t> ImageBytes;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t SizeBytes = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotPreview> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotPreview&, const ScreenshotPreview&) = default;
};

struct ScreenshotError {
  int64_t Index = 0;
  std::string Message;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotError> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotError&, const ScreenshotError&) = default;
};

struct ScreenshotResult {
  std::string SourcePath;
  api::ScreenshotPurpose Purpose;
  std::vector<api::ScreenshotImage> Images;
  bool Tonemapped = false;
  bool UsedLibplacebo = false;
  std::vector<api::ScreenshotError> Errors;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotResult&, const ScreenshotResult&) = default;
};

// A slot's image on one host for one usage scope.
struct ScreenshotSlotVariant {
  std::string SourcePath;
  int64_t SlotOrder = 0;
  std::string Host;
  std::string UsageScope;
  std::string ImagePath;
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  Time UploadedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotSlotVariant> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotSlotVariant&, const ScreenshotSlotVariant&) = default;
};

// One image position in a release's tracker description.
struct ScreenshotSlot {
  std::string SourcePath;
  int64_t SlotOrder = 0;
  std::string SourceKind;
  std::string OriginalKey;
  std::string OriginalURL;
  std::string OriginalHost;
  std::string ImagePath;
  bool FromDescription = false;
  std::string Tracker;
  std::string SectionKind;
  bool RenderInScreenshots = false;
  std::vector<api::ScreenshotSlotVariant> Variants;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<ScreenshotSlot> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const ScreenshotSlot&, const ScreenshotSlot&) = default;
};

// The links made from one uploaded image.
struct UploadedImageLink {
  std::string SourcePath;
  std::string ImagePath;
  std::string Host;
  std::string UsageScope;  // "global" or "tracker:<TRACKER>"
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  int64_t SizeBytes = 0;
  Time UploadedAt;
  // The SHA-256 (hex) of the picture's bytes: a link is found by what its picture is, never by
  // the file's path, which a later capture may write over. Blank on links stored before it.
  std::string ImageDigest;
  // In an upload's answer: a link stored before (by this or another run), not made by this one.
  bool Reused = false;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadedImageLink> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadedImageLink&, const UploadedImageLink&) = default;
};

struct UploadImageHostFailure {
  std::string Host;
  std::string UsageScope;
  std::vector<std::string> Trackers;
  std::string Message;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadImageHostFailure> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadImageHostFailure&, const UploadImageHostFailure&) = default;
};

struct UploadImagesResult {
  std::vector<api::UploadedImageLink> Links;
  std::vector<api::UploadImageHostFailure> Failures;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<UploadImagesResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const UploadImagesResult&, const UploadImagesResult&) = default;
};

// What deleting one menu screen removed, so that it can be put back.
struct DiscMenuDeleteResult {
  api::ScreenshotFinalSelection Selection;
  std::optional<api::Screenshot> Screenshot;
  std::vector<api::UploadedImageLink> UploadedImages;
  std::vector<api::ScreenshotSlot> ScreenshotSlots;
  std::vector<api::ScreenshotSlotVariant> ScreenshotSlotVariants;
  int64_t UploadedLinks = 0;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DiscMenuDeleteResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DiscMenuDeleteResult&, const DiscMenuDeleteResult&) = default;
};

// A captured menu screen; the screenshot members stand at the top level in JSON.
struct DVDMenuCaptureImage {
  api::ScreenshotImage ScreenshotImage;
  api::DVDMenuDiscovery Discovery;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDMenuCaptureImage> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDMenuCaptureImage&, const DVDMenuCaptureImage&) = default;
};

struct DVDMenuCaptureWarning {
  std::string Code;
  std::string Message;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDMenuCaptureWarning> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDMenuCaptureWarning&, const DVDMenuCaptureWarning&) = default;
};

struct DVDMenuEngineInfo {
  std::string EngineVersion;
  int64_t SchemaVersion = 0;
  std::vector<std::string> SupportedFeatures;
  std::string FFmpegVersion;
  bool FFmpegDVDVideo = false;
  std::vector<std::string> MissingFFmpegOptions;
  // What renders the menus: "dvdvideo" (FFmpeg's demuxer), "sectors" (the menu cells' own
  // sectors fed to FFmpeg's MPEG-PS reader) or empty when neither can run.
  std::string Renderer;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDMenuEngineInfo> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDMenuEngineInfo&, const DVDMenuEngineInfo&) = default;
};

struct DVDMenuCaptureResult {
  std::string SourcePath;
  std::vector<api::DVDMenuCaptureImage> Images;
  std::string SelectedLanguage;
  int64_t Region = 0;
  int64_t DiscoveredMenus = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t MaxItems = 0;
  bool Complete = false;
  bool Partial = false;
  bool Truncated = false;
  std::vector<api::DVDMenuCaptureWarning> Warnings;
  api::DVDMenuEngineInfo Engine;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDMenuCaptureResult> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDMenuCaptureResult&, const DVDMenuCaptureResult&) = default;
};

// The state of a background menu-capture job.
struct DVDMenuCaptureSnapshot {
  std::string JobID;
  std::string SourcePath;
  std::string Status;
  std::string Phase;
  std::string Message;
  int64_t DiscoveredMenus = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t CapturedCount = 0;
  int64_t WarningCount = 0;
  api::DVDMenuCaptureResult Result;
  std::string Error;
  std::string StartedAt;
  std::string FinishedAt;

  ::pomex::json::Value ToJSON() const;
  static ::pomex::Result<DVDMenuCaptureSnapshot> FromJSON(const ::pomex::json::Value& v);
  friend bool operator==(const DVDMenuCaptureSnapshot&, const DVDMenuCaptureSnapshot&) = default;
};

// Adds the "structural_discovery" warning once when any image was found structurally.
void AddStructuralDiscoveryWarning(DVDMenuCaptureResult& result);

}  // namespace pomex::api

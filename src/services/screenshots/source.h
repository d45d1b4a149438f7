// Which file FFmpeg reads for a release, the video's timing and geometry, the DVD parts on one
// timeline, the automatic frame positions and the tonemap decision.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "discparse/bdinfo.h"
#include "services/screenshots/ffmpeg.h"
#include "services/screenshots/playlist_capture.h"

namespace pomex::dvdvideo::videots {
class Folder;
}

namespace pomex::services::screenshots {

// The frame rate used when neither the report nor the disc summary gives one.
inline constexpr double kDefaultFrameRate = 24;
// A capture at a part's end stays this far before it; a fallback part is read from here.
inline constexpr double kSegmentEndMargin = 0.5;
inline constexpr double kSegmentFallbackSeconds = 0.5;

// One stretch of the release's timeline and where FFmpeg reads it: a DVD part, a DVD cell, or a
// Blu-ray playlist item.
struct videoSegment {
  std::string SourcePath;
  double StartSeconds = 0;
  double DurationSeconds = 0;
  // A playlist item's in-time on its clip's clock, or negative: the clip's first timestamp is
  // taken off it for the seek, which FFmpeg counts from that timestamp.
  double ClipInSeconds = -1;
  // Added to a time inside the segment to give the seek position in SourcePath.
  double SeekOffsetSeconds = 0;
  // A playlist item's clip file name ("00001.m2ts") and its size; -1 when the size is unknown.
  std::string Clip{};
  int64_t ClipBytes = -1;
  // The disc has no stream file for the clip.
  bool ClipMissing = false;
};

struct videoInfo {
  std::string SourcePath;
  double DurationSeconds = 0;
  double FrameRate = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  double WidthScale = 1;
  double HeightScale = 1;
  std::vector<videoSegment> Segments;
  std::vector<std::string> Notes;  // for the plan: what was read otherwise than it should be
};

struct segmentCandidate {
  std::string SourcePath;
  double Timestamp = 0;
  int64_t SegmentIndex = -1;
  int64_t FallbackIndex = 0;
};

struct dvdTitleVOB {
  std::string path;  // FFmpeg's input: the file, or its stretches of a disc image
  int64_t index = 0;
  int64_t size = 0;
  std::string name;  // as the folder lists it
};

// The plan's note for a title set whose cells could not be read because its IFO is damaged;
// empty for any other failure.
std::string damagedIFONote(const Error& err, int64_t titleSet);

// On error, info holds what was resolved before it.
Status resolveVideoInfo(const Context& ctx, const std::string& tmpRoot, api::Logger* logger,
                        const api::PreparedMetadata& meta, videoInfo* info);
Status resolveDVDVideoSegmentTimings(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                     std::vector<videoSegment>& segments, api::Logger* logger);
// The seek offsets of playlist items: each clip's first timestamp probed once.
Status resolveBDMVSegmentOffsets(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                                 std::vector<videoSegment>& segments, api::Logger* logger);
// What capture and preview need before a seek: DVD part lengths or playlist item offsets.
Status resolveSegmentTimings(const Context& ctx, Runner& runner, const std::string& ffmpeg,
                             std::vector<videoSegment>& segments, api::Logger* logger);
std::vector<segmentCandidate> resolveSegmentCandidates(const videoInfo& info, double t);
std::pair<std::string, double> resolveSegmentTimestamp(const videoInfo& info, double t);
double segmentFallbackTimestamp(double duration);
std::vector<api::ScreenshotSelection> buildScreenshotSelections(int64_t count, double duration, double rate,
                                                                const api::PreparedMetadata& meta);
bool shouldTonemap(const api::PreparedMetadata& meta, const config::Config& cfg);
std::string screenshotSourceKind(const api::PreparedMetadata& meta);
std::string sanitizeFilename(std::string_view text);
std::string screenshotLogField(std::string_view text);

// Timing and geometry from the DarodIrar report (SourcePath and Segments stay empty); a blank
// path gives zero timing and square pixels.
Result<videoInfo> loadDarodIrarTiming(const std::string& path);
double parseAspectFloat(std::string_view text);
int64_t parseDimensionInt(std::string_view text);
double parseDurationValue(std::string_view text);
double parseDurationTokens(std::string_view text);

std::string largestSelectedBDMVPlaylistItem(const api::PreparedMetadata& meta);
Result<std::optional<std::string>> selectBDMVFileFromMetadata(const Context& ctx, const api::PreparedMetadata& meta);
Result<std::string> findBDMVFile(const Context& ctx, std::string_view root, std::string_view name);
// The playlist's stored summary; null without one.
Result<std::shared_ptr<discparse::BDInfo>> loadBDInfo(const std::string& tmpRoot, const api::PreparedMetadata& meta);
double parseFPS(const discparse::BDInfo* summary);
Result<std::string> selectBDMVFile(const Context& ctx, std::string_view root, const discparse::BDInfo* summary);
// A regular file named *.iso in any letter case: a disc image.
bool isDiscImage(std::string_view path);
// The primary playlist's items in order as segments of its clips (in/out times from the playlist
// file), of a folder or of an image; empty when the disc has no such playlist file.
// The playlist is read as the playlist listing reads it (its copy in BDMV/BACKUP where it is
// damaged), and a note for that goes to notes.
Result<std::vector<videoSegment>> bdmvPlaylistSegments(const Context& ctx, const api::PreparedMetadata& meta,
                                                       std::vector<std::string>* notes = nullptr);
// The capture's rule over playlist items: the first whose clip is an empty file or missing, from
// which no frame can be read; nullopt when every clip holds bytes.
std::optional<size_t> firstUnreadableClip(const std::vector<videoSegment>& segments);

Result<std::string> findVideoTS(const Context& ctx, std::string_view root);
struct dvdVOBName {
  std::string titleSet;
  int64_t part = 0;
};
std::optional<dvdVOBName> parseDVDVOBName(std::string_view name);
// The VIDEO_TS folder of a DVD source: found under a folder, or read through a disc image.
Result<dvdvideo::videots::Folder> openDVDFolder(const Context& ctx, std::string_view root);
Result<std::vector<dvdTitleVOB>> selectDVDVOBs(const Context& ctx, std::string_view root);
Result<std::vector<dvdTitleVOB>> selectDVDVOBs(const Context& ctx, const dvdvideo::videots::Folder& folder);
std::vector<videoSegment> buildVideoSegments(const std::vector<dvdTitleVOB>& vobs);
// The title set's titles in table order as segments of their cells: each cell's own sectors
// (FFmpeg's subfile and concat readers) and its playback time from the IFO, so that a time is
// read from the title and cell that hold it. A cell met again (a play-all chain) counts once.
Result<std::vector<videoSegment>> dvdCellSegments(const std::string& videoTS, int titleSet);
Result<std::vector<videoSegment>> dvdCellSegments(const dvdvideo::videots::Folder& folder, int titleSet);
// FFmpeg's reader of a byte range of one file, or of ranges of several one after another.
struct fileRange {
  std::string Path;
  int64_t Offset = 0;
  int64_t Length = 0;
};
Result<std::string> rangeInputURL(const std::vector<fileRange>& ranges);

}  // namespace pomex::services::screenshots

// The Matroska parse: the head walk, the SeekHead's targeted reads beyond the head, the tags,
// the planned Cluster scan and the corrections, into one parse result.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/analyze_options.h"
#include "darodirar/analyser/container/matroska/attachments.h"
#include "darodirar/analyser/container/matroska/chapters.h"
#include "darodirar/analyser/container/matroska/tags.h"
#include "darodirar/analyser/container/matroska/track_entry.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// The read window of the attachments found through the SeekHead; the other reads of the
// parse (the head, the Tracks, Chapters and Tags at their seek positions) count toward the
// analysis's head window.
inline constexpr std::string_view kMatroskaAttachmentsWindow = "attachments";

class mediaFile;

inline constexpr int64_t kMatroskaHeadBytes = 4 << 20;
inline constexpr int64_t kMatroskaTagsSeekBytes = 8 << 20;
inline constexpr int64_t kMatroskaWideHeadBytes = 16 << 20;
inline constexpr int64_t kMatroskaTailBytes = 32 << 20;
inline constexpr int64_t kMatroskaTracksMaxBytes = 32 << 20;
inline constexpr int64_t kMatroskaChaptersMaxBytes = 8 << 20;
inline constexpr size_t kMatroskaAttachmentSeeks = 16;

struct matroskaParseResult {
  ContainerInfo container;
  std::vector<Field> general;
  std::vector<matroskaParsedTrack> tracks;  // accepted tracks, in element order
  std::vector<Stream> menus;               // one per chapter edition
  int64_t segmentOffset = 0;
  int64_t segmentSize = 0;
  uint64_t timestampScale = 0;
  int durationPrecision = 0;
  matroskaTagResult tags;
  std::vector<std::string> attachmentNames;
  std::vector<matroskaAttachment> attachments;
  bool infoSeen = false;  // an Info element was read, with or without a duration
  bool seekHeadSeen = false;
  bool truncated = false;  // the Segment declares more bytes than the file holds

  size_t StreamCount() const { return tracks.size() + menus.size(); }
};

std::vector<Field> parseMatroskaHeader(std::span<const uint8_t> payload);
bool parseMatroskaSegmentWithBudget(std::span<const uint8_t> payload, embeddedAssetBudget* budget,
                                    matroskaParseResult* result);
bool parseMatroskaWithBudget(std::span<const uint8_t> head, embeddedAssetBudget* budget, matroskaParseResult* result);
std::vector<uint64_t> findMatroskaSeekPositions(std::span<const uint8_t> head, int64_t segment_offset,
                                                uint64_t wanted);
std::vector<matroskaParsedTrack> parseMatroskaTracks(std::span<const uint8_t> payload, int duration_precision,
                                                     double duration_seconds);
Result<std::vector<matroskaParsedTrack>> scanMatroskaTracksFromFile(mediaFile& file, int64_t offset, int64_t size,
                                                                    int duration_precision, double duration_seconds);
std::vector<matroskaEdition> scanMatroskaChaptersFromFile(mediaFile& file, int64_t offset, int64_t size);

// The whole parse; ok false (the result empty) for a file without a usable Segment.
struct matroskaParseOutcome {
  matroskaParseResult result;
  std::vector<uint8_t> head;  // the file's first bytes as the parse read them
  bool ok = false;
};
// known: the file's first bytes that the caller has read already.
Result<matroskaParseOutcome> parseMatroskaWithOptions(mediaFile& file, int64_t size, const AnalyzeOptions& options,
                                                      std::span<const uint8_t> known = {});

}  // namespace pomex::darodirar::analyser

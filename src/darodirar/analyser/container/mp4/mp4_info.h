// The movie and track records the MP4/QuickTime parser hands to the analysis driver. Only box
// headers, ftyp, the moov payload and the moof payloads of a fragmented movie are read to fill
// them; media samples are read later, on demand, through the chunk tables kept here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "darodirar/analyser/codec/dolby_vision.h"
#include "darodirar/analyser/codec/h264_sps.h"
#include "darodirar/analyser/codec/hevc_sei.h"
#include "darodirar/analyser/container/mp4/mp4_format.h"
#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct mp4SampleToChunkEntry {
  uint32_t firstChunk = 0;  // 1-based chunk number where the run starts
  uint32_t samplesPerChunk = 0;

  bool operator==(const mp4SampleToChunkEntry&) const = default;
};

// The sample-description and sample-table subset of a track.
struct mp4SampleInfo {
  std::string Format;
  std::vector<Field> Fields;
  uint64_t SampleCount = 0;
  uint64_t SampleBytes = 0;
  std::vector<uint32_t> SampleSizeHead;  // at most 128
  std::vector<uint32_t> SampleSizeTail;  // at most 16
  uint32_t SampleDelta = 0;
  uint64_t sampleDurationTicks = 0;
  uint32_t LastSampleDelta = 0;
  bool VariableDeltas = false;
  uint32_t MinimumSampleDelta = 0;
  uint32_t MaximumSampleDelta = 0;
  uint64_t FirstChunkOff = 0;
  uint64_t Width = 0;
  uint64_t Height = 0;
  std::vector<fieldEntry> canonicalSeed;
  std::string sampleEntryType;  // "avc1", "mp4a", ...
  uint64_t nonEmptySampleCount = 0;
  std::vector<uint64_t> chunkOffsetsHead;  // at most 128
  std::vector<mp4SampleToChunkEntry> sampleToChunk;
  // What the sample probes need of the codec configuration.
  int64_t hevcNALLengthSize = 0;
  int64_t avcNALLengthSize = 0;
  h264SPSInfo avcSPS;
  std::vector<uint8_t> avcParameterSets;   // first SPS and PPS, each behind 00 00 00 01
  hevcHDRInfo hevcSEI;                     // SEI units stored in hvcC
  std::vector<uint8_t> codecConfig;        // the avcC or hvcC payload
  std::vector<uint64_t> sampleStartsHead;  // at most 128, media ticks
  dolbyVisionConfig dolbyVision;
  bool hasDolbyVision = false;
  bool hevcContainerMastering = false;  // mdcv present; its contents are not read
  bool hevcContainerCLL = false;        // clli present
};

struct MP4Track : mp4SampleInfo {
  uint32_t ID = 0;
  std::string Kind;  // "Video", "Audio", "Text"; "Menu" for a chapter track
  std::string HandlerName;
  std::string HandlerType;
  std::string LanguageCode;
  uint64_t CreationTime = 0;  // seconds since 1904-01-01 UTC
  uint64_t ModificationTime = 0;
  double DurationSeconds = 0;  // mdhd duration / timescale
  double EditDuration = 0;     // seconds of the counted edit-list entries
  int64_t EditMediaTime = 0;   // media ticks
  bool Default = false;        // tkhd enabled flag
  uint16_t AlternateGroup = 0;
  uint32_t Timescale = 0;  // mdhd
  uint64_t mediaDurationTicks = 0;
  uint64_t trackDurationTicks = 0;  // tkhd, movie ticks
  uint32_t movieTimescale = 0;      // the one the track was parsed with; set with a tkhd
  std::vector<uint32_t> chapterTrackRefs;
  uint32_t menuForTrackID = 0;
  std::string trackTitle;
};

struct mp4Chapter {
  uint64_t startMs = 0;
  std::string title;
};

// The trex of one track: the defaults of its fragment runs.
struct mp4TrackExtends {
  uint32_t trackID = 0;
  uint32_t defaultDuration = 0;
  uint32_t defaultSize = 0;
};

struct MP4Info {
  ContainerInfo Container;     // only the duration is set
  std::vector<Field> General;  // ftyp fields, then the moov's user data
  std::vector<MP4Track> Tracks;
  uint32_t MovieTimescale = 0;
  uint64_t MovieCreationTime = 0;
  uint64_t MovieModificationTime = 0;
  std::vector<mp4Chapter> Chapters;
  std::vector<jsonKV> UnknownUserMetadata;
  // A fragmented movie: the moov had an mvex, and its samples follow in moof boxes.
  bool fragmented = false;
  uint64_t fragmentDurationTicks = 0;  // mehd, movie ticks; 0 without one
  std::vector<mp4TrackExtends> trackExtends;
  // The top-level box census, when the walk went as far as the box headers do (none without an
  // mdat).
  bool topLevelWalked = false;
  std::optional<mp4TopLevelSizesResult> topLevel;
};

// Folds update into base: set values of update win, lists of update replace or append.
void mergeSampleInfo(mp4SampleInfo& base, const mp4SampleInfo& update);

}  // namespace pomex::darodirar::analyser

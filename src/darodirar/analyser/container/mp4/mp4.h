// The MP4/QuickTime box walk: top-level headers, ftyp and the first usable moov, read whole (at
// most 16 MiB) and walked in memory into the movie and track records; past it, the headers of
// the other boxes and, for a fragmented movie, the moof boxes whose runs hold its samples.
// mdat is never read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "darodirar/analyser/container/mp4/mp4_info.h"

namespace pomex::darodirar::analyser {

class mediaFile;

// The largest moov payload read; a larger one ends the parse.
inline constexpr int64_t kMP4MoovMaxBytes = 16 << 20;
// The most of an ftyp payload read: the brand list never needs more.
inline constexpr int64_t kMP4FtypMaxBytes = 64 << 10;
// Heads kept of the per-chunk tables.
inline constexpr size_t kMP4ChunkOffsetsHead = 128;

// nullopt when no moov gives a duration or a track (or one is too large or unreadable); read
// errors such as a cancelled analysis are returned. The walk past the accepted moov counts
// toward the fragment window, and gives the top-level census when it reaches the last box.
Result<std::optional<MP4Info>> ParseMP4(mediaFile& file, int64_t size);

std::optional<MP4Info> parseMoov(std::span<const uint8_t> payload);
std::optional<MP4Track> parseTrak(std::span<const uint8_t> payload, uint32_t movieTimescale);
std::optional<MP4Track> parseMdia(std::span<const uint8_t> payload);

struct mp4TrackHeader {
  uint32_t trackID = 0;
  bool enabled = false;
  uint16_t alternateGroup = 0;
  uint64_t creationTime = 0;
  uint64_t modificationTime = 0;
  uint64_t durationTicks = 0;  // movie ticks; all ones reads as 0
};
std::optional<mp4TrackHeader> parseTkhd(std::span<const uint8_t> payload);

struct mp4Edit {
  int64_t mediaTime = 0;  // media ticks
  double duration = 0;    // seconds
};
mp4Edit parseEdts(std::span<const uint8_t> payload, uint32_t movieTimescale);
mp4Edit parseElst(std::span<const uint8_t> payload, uint32_t movieTimescale);

// handler: the track's handler type when its hdlr came first; a video or sound track then takes
// the first entry of a type outside the table as a visual or sound description.
std::optional<mp4SampleInfo> parseMinfSample(std::span<const uint8_t> payload, std::string_view handler = {});
std::optional<mp4SampleInfo> parseStbl(std::span<const uint8_t> payload, std::string_view handler = {});
// The first sample entry with a known type: its format and type.
std::optional<mp4SampleInfo> parseStsdForSample(std::span<const uint8_t> payload, std::string_view handler = {});
std::vector<uint32_t> parseMP4ChapterTrackRefs(std::span<const uint8_t> payload);
std::vector<mp4SampleToChunkEntry> parseStsc(std::span<const uint8_t> payload);

}  // namespace pomex::darodirar::analyser

/*
 * Walks the top-level boxes of an MP4 file and builds its description from the first moov that
 * yields a duration or a track. Inside the moov, control goes down one box level per function,
 * from the movie through track and media to the sample tables, and each level hands back an empty
 * result when its box holds nothing usable. Partial sample descriptions are joined on the way up
 * by mergeSampleInfo. After the moov, the walk only adds up box sizes and tallies movie fragments,
 * which are applied once the walk is over. Read failures come back as errors, while a file without
 * a usable moov gives an empty optional.
 */
#include "darodirar/analyser/container/mp4/mp4.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "darodirar/analyser/container/mp4/mp4_box.h"
#include "darodirar/analyser/container/mp4/mp4_fragments.h"
#include "darodirar/analyser/container/mp4/mp4_meta.h"
#include "darodirar/analyser/container/mp4/mp4_sample_entry.h"
#include "darodirar/analyser/container/mp4/mp4_sample_tables.h"
#include "darodirar/analyser/container/mp4/mp4_udta.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {

// Reads n bytes at offset; a short read (the end of the file) leaves the rest zero.
Result<std::vector<uint8_t>> mp4ReadPayload(mediaFile& file, int64_t offset, int64_t n) {
  // The whole buffer is allocated up front, so callers bound n by a limit before they call.
  std::vector<uint8_t> out(static_cast<size_t>(n));
  size_t got = 0;
  // ReadAt may deliver less than was asked for, so reading goes on until the buffer is full or a
  // read returns nothing.
  while (got < out.size()) {
    auto read =
        file.ReadAt(static_cast<uint64_t>(offset) + got, std::span<uint8_t>(out.data() + got, out.size() - got));
    if (!read) return Unexpected(read.error());
    if (*read == 0) break;
    got += *read;
  }
  return out;
}

// An empty result makes parseMdia drop the whole track.
std::string_view mp4KindOfHandler(std::string_view handler) {
  if (handler == "vide") return "Video";
  if (handler == "soun") return "Audio";
  if (handler == "text" || handler == "sbtl" || handler == "subt") return "Text";
  return {};
}

// The name is a first guess from the entry type alone; a parser that finds a more exact format in
// the entry replaces it. An empty result marks the type as unknown to parseStsdForSample.
std::string_view mp4FormatOfEntry(std::string_view type) {
  if (type == "avc1" || type == "avc3") return "AVC";
  if (type == "hvc1" || type == "hev1") return "HEVC";
  if (type == "mp4v") return "MPEG-4 Visual";
  if (type == "vp09") return "VP9";
  if (type == "mp4a") return "AAC";
  if (type == "ac-3" || type == "ac-4") return "AC-3";
  if (type == "ec-3") return "E-AC-3";
  if (type == "Opus" || type == "opus") return "Opus";
  if (type == "flac" || type == "fLaC") return "FLAC";
  if (type == "alac") return "ALAC";
  if (mp4IsPCMEntry(type)) return "PCM";
  if (type == "mp4s") return "MPEG-4 Systems";
  if (type == "tx3g" || type == "text") return "Timed Text";
  if (type == "wvtt") return "WebVTT";
  return {};
}

bool mp4IsVisualEntry(std::string_view type) {
  return type == "avc1" || type == "avc3" || type == "hvc1" || type == "hev1" || type == "mp4v" || type == "vp09";
}

// PCM types are not listed, because they are recognised separately and go to their own parser.
bool mp4IsAudioEntry(std::string_view type) {
  return type == "mp4a" || type == "ac-3" || type == "ec-3" || type == "Opus" || type == "opus" || type == "flac" ||
         type == "fLaC" || type == "alac";
}

// Chunk offsets or byte totals alone do not count: without a format, fields or samples there is
// nothing to report.
bool mp4DescribesSamples(const mp4SampleInfo& info) {
  return !info.Format.empty() || !info.Fields.empty() || info.SampleCount > 0;
}

// Width is 4 for stco and 8 for co64. A table too short for its count leaves info untouched.
void mp4ReadChunkOffsets(std::span<const uint8_t> payload, size_t width, mp4SampleInfo& info) {
  if (payload.size() < 8) return;
  // The count is cut to the head before the size test, so a long table only needs its first
  // entries to be present. Dividing the space left, instead of multiplying the count, rules out
  // overflow.
  const size_t count = std::min<size_t>(mp4U32(payload, 4), kMP4ChunkOffsetsHead);
  if (count == 0 || (payload.size() - 8) / width < count) return;
  info.chunkOffsetsHead.clear();
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 8 + i * width;
    info.chunkOffsetsHead.push_back(width == 4 ? mp4U32(payload, at) : mp4U64(payload, at));
  }
  info.FirstChunkOff = info.chunkOffsetsHead.front();
}

}  // namespace

// Values set in update win; zero and empty mean not given and leave base alone. Fields and
// canonicalSeed are appended instead, so merging the same update twice would double them, and the
// order of merges is the order of the report.
void mergeSampleInfo(mp4SampleInfo& base, const mp4SampleInfo& update) {
  if (!update.Format.empty()) base.Format = update.Format;
  base.Fields.insert(base.Fields.end(), update.Fields.begin(), update.Fields.end());
  base.canonicalSeed.insert(base.canonicalSeed.end(), update.canonicalSeed.begin(), update.canonicalSeed.end());
  const auto take = [](auto& to, const auto& from) {
    if (from != 0) to = from;
  };
  take(base.SampleCount, update.SampleCount);
  take(base.SampleBytes, update.SampleBytes);
  if (!update.SampleSizeHead.empty()) base.SampleSizeHead = update.SampleSizeHead;
  if (!update.SampleSizeTail.empty()) base.SampleSizeTail = update.SampleSizeTail;
  take(base.SampleDelta, update.SampleDelta);
  take(base.sampleDurationTicks, update.sampleDurationTicks);
  take(base.LastSampleDelta, update.LastSampleDelta);
  // Flags like this one are only ever raised; a later update without it does not clear it.
  if (update.VariableDeltas) base.VariableDeltas = true;
  take(base.MinimumSampleDelta, update.MinimumSampleDelta);
  take(base.MaximumSampleDelta, update.MaximumSampleDelta);
  take(base.FirstChunkOff, update.FirstChunkOff);
  take(base.Width, update.Width);
  take(base.Height, update.Height);
  if (!update.sampleEntryType.empty()) base.sampleEntryType = update.sampleEntryType;
  take(base.nonEmptySampleCount, update.nonEmptySampleCount);
  if (!update.chunkOffsetsHead.empty()) base.chunkOffsetsHead = update.chunkOffsetsHead;
  if (!update.sampleToChunk.empty()) base.sampleToChunk = update.sampleToChunk;
  if (update.hevcNALLengthSize > 0) base.hevcNALLengthSize = update.hevcNALLengthSize;
  // Length size, SPS and parameter sets move as a group, so that they always describe the same
  // sample entry.
  if (update.avcNALLengthSize > 0) {
    base.avcNALLengthSize = update.avcNALLengthSize;
    base.avcSPS = update.avcSPS;
    base.avcParameterSets = update.avcParameterSets;
  }
  if (!update.codecConfig.empty()) base.codecConfig = update.codecConfig;
  // The SEI facts are replaced as a whole, and only when update holds at least one of them;
  // otherwise an empty record would wipe out earlier values.
  const hevcHDRInfo& sei = update.hevcSEI;
  if (sei.hasMastering || sei.maxCLL != 0 || sei.maxFALL != 0 || sei.x265Seen) base.hevcSEI = sei;
  if (update.hasDolbyVision) {
    base.dolbyVision = update.dolbyVision;
    base.hasDolbyVision = true;
  }
  if (update.hevcContainerMastering) base.hevcContainerMastering = true;
  if (update.hevcContainerCLL) base.hevcContainerCLL = true;
  if (!update.sampleStartsHead.empty()) base.sampleStartsHead = update.sampleStartsHead;
}

Result<std::optional<MP4Info>> ParseMP4(mediaFile& file, int64_t size) {
  std::vector<Field> pending;
  std::optional<MP4Info> accepted;
  mp4FragmentTallies fragments;
  mp4TopLevelSizesResult census;
  // Past the accepted moov only box headers are read, and the moof payloads of a fragmented
  // movie, all in one bounded window.
  std::optional<readWindowScope> after;
  int64_t offset = 0;
  bool stoppedShort = false;  // by a limit of ours, not by the end of the boxes
  // Eight bytes are the smallest box header, so a shorter tail ends the walk.
  while (size - offset >= 8) {
    auto header = readMP4BoxHeader(file, offset, size);
    if (!header) return Unexpected(header.error());
    // Without this stop, a box of size zero would leave offset where it is and the loop would
    // never end.
    if (header->size <= 0) break;
    const int64_t payloadSize = header->size - header->headerSize;
    const int64_t payloadAt = offset + header->headerSize;
    // Boxes before the first mdat count as header, other boxes after it as footer, also those
    // between two mdats. With ftyp 32, moov 1000, mdat 5000 and free 8 the census is header 1032,
    // data 5000, footer 8, and moovFirst is set.
    if (header->type == "mdat") {
      census.data += header->size;
      ++census.count;
    } else {
      if (header->type == "moov" && census.count == 0) census.moovFirst = true;
      (census.count == 0 ? census.header : census.footer) += header->size;
    }
    // From here on, a further moov or ftyp adds to the census but its payload is not read.
    if (accepted) {
      if (header->type == "moof" && accepted->fragmented) {
        // An oversized fragment ends the walk instead of being skipped. The census is then
        // incomplete, and stoppedShort keeps it out of the result.
        if (payloadSize > kMP4MoofMaxBytes) {
          stoppedShort = true;
          break;
        }
        auto payload = mp4ReadPayload(file, payloadAt, payloadSize);
        if (!payload) return Unexpected(payload.error());
        tallyMP4Moof(*payload, static_cast<uint64_t>(offset), *accepted, fragments);
      }
    } else if (header->type == "ftyp") {
      // An ftyp is cut to its limit and still parsed, whereas a moov over its limit ends the whole
      // parse with an empty result.
      auto payload = mp4ReadPayload(file, payloadAt, std::min(payloadSize, kMP4FtypMaxBytes));
      if (!payload) return Unexpected(payload.error());
      auto fields = parseFtyp(*payload);
      pending.insert(pending.end(), fields.begin(), fields.end());
    } else if (header->type == "moov") {
      if (payloadSize > kMP4MoovMaxBytes) return std::optional<MP4Info>{};
      auto payload = mp4ReadPayload(file, payloadAt, payloadSize);
      if (!payload) return Unexpected(payload.error());
      // A moov that parseMoov turns down leaves accepted empty, so the walk goes on and may find a
      // better one.
      if (auto info = parseMoov(*payload)) {
        // Inserted at the front, so the ftyp fields come before those of the moov.
        info->General.insert(info->General.begin(), pending.begin(), pending.end());
        accepted = std::move(info);
        // Opened only after the moov payload has been read, so that read lies outside the window.
        after.emplace(file, kMP4FragmentWindow, kMP4FragmentWindowBytes);
      }
    }
    offset += header->size;
  }
  if (!accepted) return std::optional<MP4Info>{};
  // Has to wait for the end of the walk, since each moof may still add to the tallies.
  if (accepted->fragmented) applyMP4Fragments(*accepted, fragments);
  // A walk cut by the window limit may have stopped at any box.
  if (std::ranges::find(file.CutWindows(), kMP4FragmentWindow) != file.CutWindows().end()) stoppedShort = true;
  if (!stoppedShort) {
    // Tells a finished walk that met no mdat, which leaves topLevel unset, from a walk that was
    // cut.
    accepted->topLevelWalked = true;
    if (census.count > 0) accepted->topLevel = census;
  }
  return accepted;
}

// Collects the boxes in file order and links chapter tracks afterwards. The result is empty when
// there is neither a positive duration nor a track.
std::optional<MP4Info> parseMoov(std::span<const uint8_t> payload) {
  MP4Info info;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type == "mvhd") {
      const mp4MovieHeader mvhd = parseMvhdMeta(child);
      // Leaves only the callback, so the walk continues with the next box.
      if (!mvhd.ok) return;
      info.Container.DurationSeconds = mvhd.durationSeconds;
      info.MovieTimescale = mvhd.timescale;
      info.MovieCreationTime = mvhd.creationTime;
      info.MovieModificationTime = mvhd.modificationTime;
    } else if (type == "udta") {
      const auto fields = parseMP4UserMetadata(child);
      info.General.insert(info.General.end(), fields.begin(), fields.end());
      // Each unknown member is stored twice: in its own list and, as a plain field, in General.
      for (const jsonKV& member : parseMP4UnknownUserMetadata(child)) {
        info.UnknownUserMetadata.push_back(member);
        info.General.push_back({member.Key, member.Val});
      }
      if (auto app = parseMP4WritingApp(child); !app.empty()) info.General.push_back({"Writing application", app});
      if (auto text = parseMP4Description(child); !text.empty()) info.General.push_back({"Description", text});
      const auto chapters = parseMP4Chpl(child);
      info.Chapters.insert(info.Chapters.end(), chapters.begin(), chapters.end());
    } else if (type == "trak") {
      // The timescale is the one set by an mvhd before this trak. While it is still 0, parseTrak
      // passes over the edit list.
      if (auto track = parseTrak(child, info.MovieTimescale)) info.Tracks.push_back(std::move(*track));
    } else if (type == "mvex") {
      parseMP4Mvex(child, info);
    }
  });
  // Runs after the walk because a chapter track may stand before or after the track that refers to
  // it. If track 1 refers to 3, track 3 becomes a Menu with menuForTrackID 1.
  for (const MP4Track& referrer : info.Tracks) {
    for (const uint32_t id : referrer.chapterTrackRefs) {
      for (MP4Track& track : info.Tracks) {
        if (track.ID != id) continue;
        track.Kind = "Menu";
        track.menuForTrackID = referrer.ID;
      }
    }
  }
  // Written as a negated comparison so that a NaN duration counts as missing too.
  if (!(info.Container.DurationSeconds > 0) && info.Tracks.empty()) return std::nullopt;
  return info;
}

// The children are kept in locals and applied after the walk, since their order is not fixed and
// the track object exists only once mdia has been parsed. Without a usable mdia the other boxes
// are dropped as well.
std::optional<MP4Track> parseTrak(std::span<const uint8_t> payload, uint32_t movieTimescale) {
  std::optional<mp4TrackHeader> tkhd;
  mp4Edit edit;
  std::vector<uint32_t> chapters;
  std::string title;
  std::optional<MP4Track> track;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type == "tkhd") {
      if (auto parsed = parseTkhd(child)) tkhd = parsed;
    } else if (type == "edts") {
      if (movieTimescale == 0) return;
      // An edit list without a positive duration does not replace one found earlier.
      if (const mp4Edit parsed = parseEdts(child, movieTimescale); parsed.duration > 0) edit = parsed;
    } else if (type == "tref") {
      chapters = parseMP4ChapterTrackRefs(child);
    } else if (type == "udta") {
      title = parseMP4TrackName(child);
    } else if (type == "mdia") {
      if (auto parsed = parseMdia(child)) track = std::move(parsed);
    }
  });
  if (!track) return std::nullopt;
  // Zero is not a valid track ID, so it is treated as not given.
  if (tkhd && tkhd->trackID != 0) track->ID = tkhd->trackID;
  if (edit.duration > 0) {
    track->EditDuration = edit.duration;
    track->EditMediaTime = edit.mediaTime;
  }
  if (tkhd) {
    track->Default = tkhd->enabled;
    track->AlternateGroup = tkhd->alternateGroup;
    track->CreationTime = tkhd->creationTime;
    track->ModificationTime = tkhd->modificationTime;
    track->trackDurationTicks = tkhd->durationTicks;
    track->movieTimescale = movieTimescale;
  }
  track->chapterTrackRefs = std::move(chapters);
  track->trackTitle = std::move(title);
  return track;
}

// Version 0 stores times and duration in 32 bits, version 1 in 64. This moves the track ID from
// offset 12 to 20 and the alternate group from 34 to 46, hence the minimum sizes of 36 and 48.
// Other versions are refused, as their layout is unknown.
std::optional<mp4TrackHeader> parseTkhd(std::span<const uint8_t> payload) {
  if (payload.size() < 20) return std::nullopt;
  mp4TrackHeader out;
  // The word holds the version in its top byte and the flags below it; the lowest bit marks an
  // enabled track.
  out.enabled = (mp4U32(payload, 0) & 0x000001) != 0;
  switch (payload[0]) {
    case 0:
      if (payload.size() < 36) return std::nullopt;
      out.creationTime = mp4U32(payload, 4);
      out.modificationTime = mp4U32(payload, 8);
      out.trackID = mp4U32(payload, 12);
      out.durationTicks = mp4U32(payload, 20);
      // All ones means that the duration is unknown, which is passed on as 0.
      if (out.durationTicks == UINT32_MAX) out.durationTicks = 0;
      out.alternateGroup = mp4U16(payload, 34);
      break;
    case 1:
      if (payload.size() < 48) return std::nullopt;
      out.creationTime = mp4U64(payload, 4);
      out.modificationTime = mp4U64(payload, 12);
      out.trackID = mp4U32(payload, 20);
      out.durationTicks = mp4U64(payload, 28);
      if (out.durationTicks == UINT64_MAX) out.durationTicks = 0;
      out.alternateGroup = mp4U16(payload, 46);
      break;
    default:
      return std::nullopt;
  }
  return out;
}

mp4Edit parseEdts(std::span<const uint8_t> payload, uint32_t movieTimescale) {
  mp4Edit out;
  if (movieTimescale == 0) return out;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type != "elst") return;
    // Of several edit lists, the last one with a positive duration is kept.
    if (const mp4Edit edit = parseElst(child, movieTimescale); edit.duration > 0) out = edit;
  });
  return out;
}

// Adds up the edits that show media and returns their length in seconds. At timescale 1000, the
// entries (500, -1) and (4000, 1024) give a media time of 1024 and a duration of 4.0.
mp4Edit parseElst(std::span<const uint8_t> payload, uint32_t movieTimescale) {
  if (payload.size() < 8 || movieTimescale == 0 || payload[0] > 1) return {};
  const bool wide = payload[0] == 1;
  // Duration and media time take 8 bytes each in version 1 and 4 each in version 0; both versions
  // end with 4 bytes of rate.
  const size_t entrySize = wide ? 20 : 12;
  const uint32_t count = mp4U32(payload, 4);
  uint64_t sum = 0;
  int64_t mediaTime = 0;
  size_t at = 8;
  // The count comes from the file, so the loop also stops when no full entry is left. The position
  // never passes the end, which keeps the subtraction from wrapping.
  for (uint32_t i = 0; i < count && payload.size() - at >= entrySize; ++i, at += entrySize) {
    const uint64_t duration = wide ? mp4U64(payload, at) : mp4U32(payload, at);
    // The 32-bit time goes through int32_t first: FFFFFFFF must become -1, the mark of an empty
    // edit, and not 4294967295.
    const int64_t time = wide ? static_cast<int64_t>(mp4U64(payload, at + 8))
                              : static_cast<int64_t>(static_cast<int32_t>(mp4U32(payload, at + 4)));
    if (time < 0 || duration == 0) continue;
    sum += duration;
    if (mediaTime == 0) mediaTime = time;
  }
  if (sum == 0) return {mediaTime, 0};
  return {mediaTime, static_cast<double>(sum) / static_cast<double>(movieTimescale)};
}

std::optional<MP4Track> parseMdia(std::span<const uint8_t> payload) {
  std::string handlerType;
  std::string handlerName;
  mp4MediaHeader mdhd;
  std::optional<mp4SampleInfo> sample;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type == "hdlr") {
      handlerType = child.size() >= 20 ? std::string(reinterpret_cast<const char*>(child.data() + 8), 4) : "";
      handlerName = parseHdlrName(child);
    } else if (type == "mdhd") {
      if (mp4MediaHeader parsed = parseMdhdMeta(child); parsed.ok) mdhd = std::move(parsed);
    } else if (type == "minf") {
      // The handler type reaches the sample parser only when hdlr comes before minf. With an empty
      // handler, entries of unknown type are not parsed for their fixed fields.
      if (auto parsed = parseMinfSample(child, handlerType)) sample = std::move(parsed);
    }
  });
  const std::string_view kind = mp4KindOfHandler(handlerType);
  if (kind.empty()) return std::nullopt;
  MP4Track track;
  // Fills the mp4SampleInfo base of the track in one move. It has to come before the Format test
  // below, which would otherwise be overwritten.
  if (sample) static_cast<mp4SampleInfo&>(track) = std::move(*sample);
  track.Kind = kind;
  // Without a known sample format the kind stands in, so a track's Format is never empty.
  if (track.Format.empty()) track.Format = kind;
  track.HandlerName = std::move(handlerName);
  track.HandlerType = std::move(handlerType);
  track.LanguageCode = mdhd.language;
  track.DurationSeconds = mdhd.durationSeconds;
  track.mediaDurationTicks = mdhd.durationTicks;
  track.Timescale = mdhd.timescale;
  return track;
}

std::optional<mp4SampleInfo> parseMinfSample(std::span<const uint8_t> payload, std::string_view handler) {
  mp4SampleInfo info;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type != "stbl") return;
    // Merging lets a second stbl add to the first instead of replacing it.
    if (auto stbl = parseStbl(child, handler)) mergeSampleInfo(info, *stbl);
  });
  if (!mp4DescribesSamples(info)) return std::nullopt;
  return info;
}

// Joins the entry description from stsd with the counts, sizes and offsets of the other tables. A
// table that fails its parse leaves its fields at their defaults, and the remaining tables are
// still read.
std::optional<mp4SampleInfo> parseStbl(std::span<const uint8_t> payload, std::string_view handler) {
  mp4SampleInfo info;
  walkMP4Children(payload, [&](std::string_view type, std::span<const uint8_t> child) {
    if (type == "stsd") {
      if (auto stsd = parseStsdForSample(child, handler)) mergeSampleInfo(info, *stsd);
    } else if (type == "stts") {
      const mp4Stts stts = parseStts(child);
      if (!stts.ok) return;
      info.SampleCount = stts.sampleCount;
      info.sampleDurationTicks = stts.durationTicks;
      info.SampleDelta = stts.firstDelta;
      info.LastSampleDelta = stts.lastDelta;
      info.VariableDeltas = stts.variable;
      const mp4DeltaRange range = parseSttsDeltaRange(child);
      info.MinimumSampleDelta = range.minimum;
      info.MaximumSampleDelta = range.maximum;
      // Only the first kMP4SampleHead starts are asked for, the same bound as for the sample sizes
      // below, so both heads cover the same samples.
      info.sampleStartsHead = parseSttsSampleStarts(child, static_cast<int>(kMP4SampleHead));
    } else if (type == "stsz") {
      mp4Stsz stsz = parseStszWithHead(child, static_cast<int>(kMP4SampleHead));
      if (!stsz.ok) return;
      info.SampleBytes = stsz.totalBytes;
      info.SampleSizeHead = std::move(stsz.head);
      info.SampleSizeTail = std::move(stsz.tail);
      info.nonEmptySampleCount = countMP4NonEmptySamples(child);
    } else if (type == "stsc") {
      info.sampleToChunk = parseStsc(child);
    } else if (type == "stco") {
      mp4ReadChunkOffsets(child, 4, info);
    } else if (type == "co64") {
      // Fills the same fields as stco, only from 8-byte offsets, so readers of the head need not
      // know which box it came from.
      mp4ReadChunkOffsets(child, 8, info);
    }
  });
  if (!mp4DescribesSamples(info)) return std::nullopt;
  return info;
}

// Returns the first entry of a known type. If there is none, the first unknown entry that its
// handler's parser could describe is returned instead.
std::optional<mp4SampleInfo> parseStsdForSample(std::span<const uint8_t> payload, std::string_view handler) {
  // 16 bytes are the 8 of version, flags and count plus the 8-byte header of one entry.
  if (payload.size() < 16) return std::nullopt;
  const uint32_t count = mp4U32(payload, 4);
  size_t offset = 8;
  std::optional<mp4SampleInfo> other;  // the first entry outside the table, when no known one follows
  for (uint32_t passed = 0; passed < count && payload.size() - offset >= 8; ++passed) {
    const uint32_t size = mp4U32(payload, offset);
    // A bad size hides where the next entry begins, so the whole table is given up, including an
    // entry already held in other. The lower bound of 8 also guarantees that the loop advances.
    if (size < 8 || size > payload.size() - offset) return std::nullopt;
    mp4SampleInfo info;
    info.sampleEntryType = std::string(reinterpret_cast<const char*>(payload.data() + offset + 4), 4);
    info.Format = mp4FormatOfEntry(info.sampleEntryType);
    const auto entry = payload.subspan(offset, size);
    const std::string_view type = info.sampleEntryType;
    // An entry outside the table still has the fixed fields of its kind.
    const bool otherVisual = info.Format.empty() && handler == "vide" && !other;
    // The test on other limits this fallback to the first unknown entry that gets held; later ones
    // are not parsed.
    const bool otherSound = info.Format.empty() && handler == "soun" && !other;
    if (mp4IsVisualEntry(type) || otherVisual) {
      mp4SampleEntryInfo visual = parseVisualSampleEntry(entry, type);
      info.Fields = std::move(visual.Fields);
      // The parsed name wins over the one from the table, but an empty one must not erase it.
      if (!visual.Format.empty()) info.Format = std::move(visual.Format);
      info.Width = visual.Width;
      info.Height = visual.Height;
      info.canonicalSeed = std::move(visual.canonicalSeed);
      info.hevcNALLengthSize = visual.hevcNALLengthSize;
      info.avcNALLengthSize = visual.avcNALLengthSize;
      info.avcSPS = visual.avcSPS;
      info.avcParameterSets = std::move(visual.avcParameterSets);
      info.hevcSEI = std::move(visual.hevcSEI);
      info.codecConfig = std::move(visual.codecConfig);
      info.dolbyVision = visual.dolbyVision;
      info.hasDolbyVision = visual.hasDolbyVision;
      info.hevcContainerMastering = visual.hevcContainerMastering;
      info.hevcContainerCLL = visual.hevcContainerCLL;
    } else if (mp4IsAudioEntry(type) || mp4IsPCMEntry(type) || otherSound) {
      mp4SampleEntryInfo audio =
          mp4IsPCMEntry(type) ? parsePCMSampleEntry(entry, type) : parseAudioSampleEntry(entry, type);
      info.Fields = std::move(audio.Fields);
      if (!audio.Format.empty()) info.Format = std::move(audio.Format);
      info.canonicalSeed = std::move(audio.canonicalSeed);
    }
    // An entry parsed through the fallback is not returned yet, even if its parser found a format:
    // for a video handler with an unknown type followed by avc1, the avc1 entry is the result.
    if (!info.Format.empty() && !otherVisual && !otherSound) return info;
    // Unknown entries after the held one have neither format nor fields, so they cannot replace
    // it.
    if (!info.Format.empty() || !info.Fields.empty()) other = std::move(info);
    offset += size;
  }
  return other;
}

std::vector<uint32_t> parseMP4ChapterTrackRefs(std::span<const uint8_t> payload) {
  const auto chap = findMP4Child(payload, "chap");
  if (!chap) return {};
  std::vector<uint32_t> ids;
  // One to three bytes left at the end are ignored, and zero IDs are dropped as they name no
  // track.
  for (size_t at = 0; chap->size() - at >= 4; at += 4) {
    if (const uint32_t id = mp4U32(*chap, at); id != 0) ids.push_back(id);
  }
  return ids;
}

// Each entry has 12 bytes: first chunk, samples per chunk and a description index, which is not
// kept.
std::vector<mp4SampleToChunkEntry> parseStsc(std::span<const uint8_t> payload) {
  if (payload.size() < 8) return {};
  const uint32_t count = mp4U32(payload, 4);
  // Unlike the chunk offsets, this table is taken whole or not at all: with 24 bytes of entries
  // and a count of 3, the result is empty.
  if (count == 0 || (payload.size() - 8) / 12 < count) return {};
  std::vector<mp4SampleToChunkEntry> out;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 8 + i * 12;
    const mp4SampleToChunkEntry entry{mp4U32(payload, at), mp4U32(payload, at + 4)};
    // Chunks are numbered from 1, so a zero first chunk is invalid, and a run with zero samples
    // per chunk places no samples.
    if (entry.firstChunk != 0 && entry.samplesPerChunk != 0) out.push_back(entry);
  }
  return out;
}

}  // namespace pomex::darodirar::analyser

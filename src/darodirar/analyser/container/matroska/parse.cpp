/*
 * Parses a Matroska file from a bounded head plus a few targeted reads, and leaves the result in a
 * matroskaParseResult. The head is walked from the EBML header into the Segment, whose children
 * fill in general fields, tracks, tags, attachments and chapters. For what the head does not hold,
 * SeekHead positions lead to Tracks, Chapters, Attachments and Tags further on. Tag statistics
 * come next, then the cluster scan when the plan asks for one, and last the corrections that work
 * on the finished streams. These later steps borrow the streams by moving them out of the tracks
 * and back by index.
 */
#include "darodirar/analyser/container/matroska/parse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/format.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/container/matroska/cluster_plan.h"
#include "darodirar/analyser/container/matroska/cluster_scan.h"
#include "darodirar/analyser/container/matroska/corrections.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/file_elements.h"
#include "darodirar/analyser/container/matroska/segment_info.h"
#include "darodirar/analyser/container/matroska/tag_application.h"
#include "darodirar/analyser/container/matroska/track_subelements.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/field_lists.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Gives an empty string both for a missing field and for an empty one; the callers treat the two
// alike, as something still to be found.
std::string fieldText(const std::vector<Field>& fields, std::string_view label) {
  for (const Field& f : fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

// Tells a cancelled parse from an ordinary read failure: the first is returned as an error, the
// second ends in an outcome that is not ok.
bool contextStopped(const mediaFile& file) { return file.Ctx().Done(); }

// A SeekHead position as a file offset, when it passes every bound.
std::optional<int64_t> resolveSeek(uint64_t position, int64_t segment_offset, int64_t size) {
  if (position == kAllOnes || segment_offset < 0 || segment_offset > size) return std::nullopt;
  // The position counts from the start of the Segment's data. Comparing with the remaining length
  // avoids a sum that could overflow. With a size of 1000 and data at 50, position 949 gives
  // offset 999; position 950 passes here, gives 1000 and is turned down below.
  if (position > static_cast<uint64_t>(size - segment_offset)) return std::nullopt;
  const int64_t offset = segment_offset + static_cast<int64_t>(position);
  if (offset >= size) return std::nullopt;
  return offset;
}

// A Seek entry counts only when it has both a readable ID and a readable position, in either
// order; if a child repeats, the last readable one is used. The SeekID payload is the element ID
// itself, so read as a number it compares directly with the wanted one.
std::vector<uint64_t> parseMatroskaSeekHeadPositions(std::span<const uint8_t> payload, uint64_t wanted) {
  std::vector<uint64_t> out;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kMkvIDSeek) continue;
    uint64_t id = 0;
    uint64_t position = 0;
    bool has_id = false;
    bool has_position = false;
    ebmlWalker inner(walk.Data(e));
    ebmlElement c;
    while (inner.Next(&c)) {
      const ebmlNumber n = readUnsigned(inner.Data(c));
      if (!n.ok) continue;
      if (c.id == kMkvIDSeekID) {
        id = n.value;
        has_id = true;
      } else if (c.id == kMkvIDSeekPosition) {
        position = n.value;
        has_position = true;
      }
    }
    if (has_id && has_position && id == wanted) out.push_back(position);
  }
  return out;
}

bool anyVideoFormat(const matroskaParseResult& r, std::string_view format) {
  for (const auto& t : r.tracks) {
    if (t.stream.Kind == "Video" && canonicalSeedValue(t.stream, "Format").value_or("") == format) return true;
  }
  return false;
}

// The alignment of a huge page, so that the whole tag window buffer can have them.
constexpr size_t kWindowAlignment = 2 << 20;

// One buffer for the tag windows of a file (seek target, widened head, tail: tens of MiB),
// allocated once, on huge pages (adviseHugePages), and not zeroed.
class tagWindowBuffer {
 public:
  // n bytes of the buffer, or an empty span when no memory could be had.
  std::span<uint8_t> Get(size_t n) {
    // Growing replaces the memory without keeping its contents, so earlier spans become invalid. A
    // request that fits returns the same memory with its bytes intact, which acquireTags relies
    // on. The first allocation already covers the tail window, so later windows rarely need a new
    // one.
    if (n > capacity_) {
      const size_t want = std::max(n, static_cast<size_t>(kMatroskaTailBytes));
      // Rounded up to whole alignment units, as aligned_alloc expects: 5 MiB would become 6 MiB.
      const size_t capacity = (want + kWindowAlignment - 1) / kWindowAlignment * kWindowAlignment;
      memory_.reset(static_cast<uint8_t*>(std::aligned_alloc(kWindowAlignment, capacity)));
      // After a failed allocation the capacity is zero, so the next call tries again instead of
      // handing out a null pointer.
      capacity_ = memory_ ? capacity : 0;
      if (!memory_) return {};
      adviseHugePages(memory_.get(), capacity_);
    }
    return {memory_.get(), n};
  }

 private:
  // Memory from aligned_alloc must go back through free; the default deleter would use delete.
  struct freeMemory {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, freeMemory> memory_;
  size_t capacity_ = 0;
};

// A read of exactly n bytes at offset into the buffer from at on; the buffer's first at + n bytes,
// or empty when the read comes back short or fails.
std::span<const uint8_t> readExactly(mediaFile& file, int64_t offset, int64_t n, tagWindowBuffer& buffer,
                                     size_t at = 0) {
  // The first at bytes of the returned span are not written here. A caller that passes at has to
  // fill them before reading the span.
  const std::span<uint8_t> all = buffer.Get(at + static_cast<size_t>(n));
  if (all.empty()) return {};
  const std::span<uint8_t> out = all.subspan(at);
  if (file.ReadFullAt(static_cast<uint64_t>(offset), out) != out.size()) return {};
  return all;
}

// The pointers lead into r->tracks. They hold only until that vector changes, and are of use only
// while the streams are in their tracks and not moved out.
std::vector<Stream*> trackStreams(matroskaParseResult* r) {
  std::vector<Stream*> out;
  for (auto& t : r->tracks) out.push_back(&t.stream);
  return out;
}

// Runs once for the tags found in the head and again for those collected beyond it. Statistics are
// not applied here; they have their own step in parseMatroskaWithOptions.
void applyTagTables(matroskaParseResult* r, const matroskaTagResult& tags) {
  if (r->tracks.empty()) return;
  if (!tags.encoders.empty() || !tags.settings.empty()) applyMatroskaEncoders(trackStreams(r), tags.encoders, tags.settings);
  if (!tags.languages.empty()) applyMatroskaTagLanguages(trackStreams(r), tags.languages);
}

bool languageFlag(matroskaParseResult* r) {
  for (const Stream* s : trackStreams(r)) {
    if (s->Kind == "Audio" && !canonicalSeedValue(*s, "Language")) return true;
  }
  return false;
}

// Decides whether it is worth reading further for encoder tags. An AVC track counts as incomplete
// when either the library or the settings are missing; for the listed audio formats only the
// library matters.
bool encoderFlag(matroskaParseResult* r) {
  for (const Stream* s : trackStreams(r)) {
    const std::string format = fieldText(s->Fields, "Format");
    if (s->Kind == "Video" && format == "AVC" &&
        (fieldText(s->Fields, "Writing library").empty() || fieldText(s->Fields, "Encoding settings").empty())) {
      return true;
    }
    if (s->Kind == "Audio" && fieldText(s->Fields, "Writing library").empty() &&
        (format == "AC-3" || format == "E-AC-3" || format == "FLAC" || format == "Opus")) {
      return true;
    }
  }
  return false;
}

bool hasEncoderTag(const matroskaTagResult& tags) {
  auto it = tags.generalTags.find("ENCODER");
  return it != tags.generalTags.end() && !it->second.empty();
}

// Tags beyond the head: the Tags seek position, a widened head, and the tail of a large file.
void acquireTags(mediaFile& file, int64_t size, std::span<const uint8_t> head, matroskaParseResult* r) {
  // These needs are taken from the streams before any further read, and decide later whether the
  // tail is read as well.
  const bool languages_needed = languageFlag(r);
  const bool encoders_needed = encoderFlag(r);
  const bool needed = !matroskaHasCompleteTagStats(trackStreams(r), r->tags.stats) || encoders_needed ||
                      languages_needed || !hasEncoderTag(r->tags);
  // When the head already covers the whole file, there is nothing more to find and no read is
  // made.
  if (!needed || static_cast<int64_t>(head.size()) >= size) return;
  const std::string encoded_date = fieldText(r->general, "Encoded date");
  matroskaTagResult collected;
  bool found = false;
  tagWindowBuffer window;
  const auto positions = findMatroskaSeekPositions(head, r->segmentOffset, kMkvIDTags);
  if (!positions.empty()) {
    if (std::optional<int64_t> offset = resolveSeek(positions.front(), r->segmentOffset, size)) {
      // Near the end of the file the window shrinks to what is left, since readExactly treats a
      // short read as a failure.
      const int64_t n = std::min(size - *offset, kMatroskaTagsSeekBytes);
      if (n > 0) {
        const std::span<const uint8_t> buffer = readExactly(file, *offset, n, window);
        if (!buffer.empty()) {
          // The windows share one buffer, so this one is parsed before the next read overwrites
          // it.
          collected = parseMatroskaTagsFromBuffer(buffer, encoded_date);
          found = collected.Found();
        }
      }
    }
  }
  if (!found) {
    const int64_t wide = std::min(size, kMatroskaWideHeadBytes);
    // A widened head that is no longer than the one already parsed could not show anything new.
    if (wide > static_cast<int64_t>(head.size())) {
      // The head the caller holds, then the rest of the widened head read behind it.
      std::span<const uint8_t> buffer = readExactly(file, static_cast<int64_t>(head.size()),
                                                    wide - static_cast<int64_t>(head.size()), window, head.size());
      if (!buffer.empty()) {
        // The read left a gap of head.size() bytes at the front of the buffer, and the known head
        // is copied into it. Asking for fewer bytes than before returns the same memory, so the
        // bytes read behind the gap stay in place.
        std::memcpy(window.Get(head.size()).data(), head.data(), head.size());
      } else {
        buffer = head;
      }
      matroskaTagResult wider = parseMatroskaTagsFromBuffer(buffer, encoded_date);
      // The result of the wider head replaces that of the seek target, except for the scoped tags:
      // those are set aside first and merged, or the assignment would lose them.
      matroskaScopedTags scoped = std::move(collected.scoped);
      collected = std::move(wider);
      mergeMatroskaScopedTags(&scoped, collected.scoped);
      collected.scoped = std::move(scoped);
    }
  }
  const bool languages_complete =
      !languages_needed || matroskaHasCompleteTagLanguages(trackStreams(r), collected.languages);
  const bool encoders_complete =
      !encoders_needed || matroskaHasCompleteTagEncoders(trackStreams(r), collected.encoders, collected.settings);
  const bool encoder_present = hasEncoderTag(r->tags) || hasEncoderTag(collected);
  const bool stats_complete = matroskaHasCompleteCombinedTagStats(trackStreams(r), r->tags.stats, collected.stats);
  // The tail is read only when something is still missing after the earlier windows. The size test
  // keeps the offset below from going negative; a file no larger than the tail window gets no tail
  // read.
  if ((!languages_complete || !stats_complete || !encoder_present || !encoders_complete) && size > kMatroskaTailBytes) {
    const std::span<const uint8_t> tail = readExactly(file, size - kMatroskaTailBytes, kMatroskaTailBytes, window);
    if (!tail.empty()) {
      matroskaTagResult tail_tags = parseMatroskaTagsFromBuffer(tail, encoded_date);
      mergeMatroskaTailTagStats(&collected.stats, tail_tags.stats);
      // The tail's statistics were just merged by their own rule. Clearing them keeps the general
      // merge below from adding them a second time.
      tail_tags.stats.clear();
      mergeMatroskaTagResult(&collected, tail_tags, false);
    }
  }
  for (const auto& [uid, stats] : collected.stats) mergeMatroskaTagStats(&r->tags.stats[uid], stats);
  applyTagTables(r, collected);
  for (const auto& [k, v] : collected.generalTags) {
    // General tags from the head keep precedence; a collected value only fills a name that is
    // absent or empty.
    if (!v.empty() && r->tags.generalTags[k].empty()) r->tags.generalTags[k] = v;
  }
  mergeMatroskaScopedTags(&r->tags.scoped, collected.scoped);
}

void applyDolbyVisionFromHead(std::span<const uint8_t> head, matroskaParseResult* r) {
  // Without an HEVC video track the head is not searched for Dolby Vision at all.
  if (!anyVideoFormat(*r, "HEVC")) return;
  const std::string hdr = dolbyVisionHDRFormat(head);
  if (hdr.empty()) return;
  for (auto& t : r->tracks) {
    if (t.stream.Kind != "Video") continue;
    bool has = false;
    for (Field& f : t.stream.Fields) {
      if (f.Name == "HDR format") {
        has = true;
        // A value already present is kept and an empty one is filled in. Where the field is
        // missing, it is inserted in front of Codec ID.
        if (f.Value.empty()) f.Value = hdr;
        break;
      }
    }
    if (!has) insertFieldBefore(t.stream.Fields, "HDR format", hdr, "Codec ID");
  }
}

}  // namespace

// The last readable DocTypeVersion wins. A version of 0 is treated like a missing one and gives no
// field.
std::vector<Field> parseMatroskaHeader(std::span<const uint8_t> payload) {
  uint64_t version = 0;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kMkvIDDocTypeVersion) continue;
    if (const ebmlNumber n = readUnsigned(walk.Data(e)); n.ok) version = n.value;
  }
  if (version == 0) return {};
  return {{"Format version", Sprintf("Version %d", version)}};
}

// Duration and precision go into each entry's derived values, such as the frame count, so they
// have to be known before the tracks are parsed. Entries that are not accepted are dropped, so an
// index in the result need not match the position in the file.
std::vector<matroskaParsedTrack> parseMatroskaTracks(std::span<const uint8_t> payload, int duration_precision,
                                                     double duration_seconds) {
  std::vector<matroskaParsedTrack> out;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kMkvIDTrackEntry) continue;
    matroskaParsedTrack t = parseCanonicalMatroskaTrackEntry(walk.Data(e), duration_precision, duration_seconds);
    if (t.accepted) out.push_back(std::move(t));
  }
  return out;
}

// Walks the Segment's direct children once and fills r as they come. Tracks use the duration and
// precision, and Tags the encoded date, as they stand at that point of the walk. What depends on
// the whole Segment waits until after the loop. A Segment that offers too little is refused, and r
// is reset.
bool parseMatroskaSegmentWithBudget(std::span<const uint8_t> payload, embeddedAssetBudget* budget,
                                    matroskaParseResult* r) {
  std::vector<Field> detection;
  std::vector<std::span<const uint8_t>> chapters;
  ebmlWalker walk(payload);
  ebmlElement e;
  while (walk.Next(&e)) {
    const auto data = walk.Data(e);
    switch (e.id) {
      case kMkvIDSeekHead: r->seekHeadSeen = true; break;
      case kMkvIDInfo: {
        matroskaInfo info = parseMatroskaInfo(data);
        r->infoSeen = true;
        if (info.ok) {
          r->container.DurationSeconds = info.durationSeconds;
          r->timestampScale = info.timestampScale;
          r->durationPrecision = info.durationPrecision;
        } else if (r->timestampScale == 0) {
          // Without a duration the scale still locates the rest of the file.
          r->timestampScale = info.scaleRead;
        }
        r->general.insert(r->general.end(), info.fields.begin(), info.fields.end());
        break;
      }
      case kMkvIDErrorDetection:
        if (std::string label = matroskaErrorDetectionLabel(data); !label.empty()) {
          // Held back until the walk is over, so that the label follows the general fields of Info
          // wherever the element stands.
          detection.push_back({"ErrorDetectionType", label});
        }
        break;
      case kMkvIDTracks: {
        auto tracks = parseMatroskaTracks(data, r->durationPrecision, r->container.DurationSeconds);
        for (auto& t : tracks) r->tracks.push_back(std::move(t));
        break;
      }
      case kMkvIDTags:
        mergeMatroskaTagResult(&r->tags, parseMatroskaTags(data, fieldText(r->general, "Encoded date")), true);
        break;
      case kMkvIDAttachments:
        // A cut element is not parsed from the head. When the file goes on beyond the head,
        // parseMatroskaWithOptions looks for attachments in the file itself.
        if (e.cut) break;
        for (matroskaAttachment& a : parseMatroskaAttachmentsWithBudget(data, budget)) {
          // The name is stored before the attachment is moved from. The name list keeps an entry
          // for each attachment, while the attachment list takes unique ones only.
          r->attachmentNames.push_back(a.name);
          appendMatroskaAttachmentUnique(&r->attachments, std::move(a));
        }
        break;
      case kMkvIDChapters:
        // Only the span is kept; the editions of several Chapters elements are put together after
        // the walk and turned into menus in one go.
        if (!e.cut) chapters.push_back(data);
        break;
      default: break;
    }
  }
  // Applied after the walk because Tags may stand before Tracks, when there would be no streams to
  // apply them to.
  applyTagTables(r, r->tags);
  r->general.insert(r->general.end(), detection.begin(), detection.end());
  bool has_detection = false;
  for (const Field& f : r->general) has_detection = has_detection || (f.Name == "ErrorDetectionType" && !f.Value.empty());
  // The payload is searched for a CRC only when no detection label came out of the walk.
  if (!has_detection && matroskaScanForCRC(payload, 0, payload.size())) {
    r->general.push_back({"ErrorDetectionType", "Per level 1"});
  }
  std::vector<matroskaEdition> editions;
  for (auto c : chapters) {
    auto more = parseMatroskaChapterEditions(c);
    editions.insert(editions.end(), more.begin(), more.end());
  }
  appendMatroskaChapterMenus(&r->menus, editions);
  // An Info without a duration keeps the Segment when the SeekHead can lead to the rest.
  if (r->container.DurationSeconds > 0 || r->StreamCount() > 0 || (r->infoSeen && r->seekHeadSeen)) return true;
  *r = {};
  return false;
}

// Takes the first Segment that yields anything usable and stops there; a refused one is skipped
// and the walk goes on. On failure r is left empty.
bool parseMatroskaWithBudget(std::span<const uint8_t> head, embeddedAssetBudget* budget, matroskaParseResult* r) {
  std::vector<Field> header;
  ebmlWalker walk(head);
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id == kMkvIDEBML) {
      header = parseMatroskaHeader(walk.Data(e));
    } else if (e.id == kMkvIDSegment) {
      // A Segment that declares no bytes at all still holds the file: a muxer that could not
      // go back to write the size left it zeroed. It reads as a Segment of unknown size.
      const std::span<const uint8_t> data = e.declaredSize == 0 ? head.subspan(e.dataStart) : walk.Data(e);
      matroskaParseResult segment;
      if (!parseMatroskaSegmentWithBudget(data, budget, &segment)) continue;
      segment.general.insert(segment.general.begin(), header.begin(), header.end());
      // The head starts at byte 0 of the file, so this index into it is also the file offset that
      // SeekHead positions are counted from.
      segment.segmentOffset = static_cast<int64_t>(e.dataStart);
      // Zero stands for an unknown size here; parseMatroskaWithOptions later replaces it with the
      // rest of the file.
      segment.segmentSize = e.declaredSize > 0 ? e.declaredSize : 0;
      *r = std::move(segment);
      return true;
    }
  }
  *r = {};
  return false;
}

// Walks the Segment's children in the head again and collects positions from its SeekHeads,
// without duplicates and in the order found. For Attachments the list is capped; the callers
// looking for other elements take only the first.
std::vector<uint64_t> findMatroskaSeekPositions(std::span<const uint8_t> head, int64_t segment_offset,
                                                uint64_t wanted) {
  std::vector<uint64_t> out;
  if (segment_offset <= 0 || segment_offset >= static_cast<int64_t>(head.size())) return out;
  ebmlWalker walk(head, static_cast<size_t>(segment_offset));
  ebmlElement e;
  while (walk.Next(&e)) {
    if (e.id != kMkvIDSeekHead) continue;
    for (uint64_t p : parseMatroskaSeekHeadPositions(walk.Data(e), wanted)) {
      if (std::find(out.begin(), out.end(), p) != out.end()) continue;
      out.push_back(p);
      if (wanted == kMkvIDAttachments && out.size() >= kMatroskaAttachmentSeeks) return out;
    }
  }
  return out;
}

// An element that does not fit gives an empty list, while a failed read gives an error, so that
// the caller can tell a file without reachable tracks from one that could not be read.
Result<std::vector<matroskaParsedTrack>> scanMatroskaTracksFromFile(mediaFile& file, int64_t offset, int64_t size,
                                                                    int duration_precision, double duration_seconds) {
  if (!(0 < offset && offset < size)) return std::vector<matroskaParsedTrack>{};
  auto header = readFileElementHeader(file, offset, size);
  if (!header) return Unexpected(header.error());
  // The checks come before the allocation, so a declared size can never reserve more than the
  // limit or more than the file has left. A negative size is turned down as well.
  if (!header->ok || header->id != kMkvIDTracks || header->size < 0 || header->size > kMatroskaTracksMaxBytes ||
      header->size > size - header->dataOffset) {
    return std::vector<matroskaParsedTrack>{};
  }
  std::vector<uint8_t> payload(static_cast<size_t>(header->size));
  size_t got = 0;
  while (got < payload.size()) {
    auto n = file.ReadAt(static_cast<uint64_t>(header->dataOffset) + got,
                         std::span<uint8_t>(payload.data() + got, payload.size() - got));
    if (!n) return Unexpected(n.error());
    // The file ended inside the element. The partial payload is dropped instead of being parsed as
    // a shorter track list.
    if (*n == 0) return std::vector<matroskaParsedTrack>{};
    got += *n;
  }
  return parseMatroskaTracks(payload, duration_precision, duration_seconds);
}

// Chapters are optional, so a failed read, a wrong element or a size out of range all end in an
// empty list and the parse goes on without menus.
std::vector<matroskaEdition> scanMatroskaChaptersFromFile(mediaFile& file, int64_t offset, int64_t size) {
  if (!(0 < offset && offset < size)) return {};
  auto header = readFileElementHeader(file, offset, size);
  if (!header || !header->ok || header->id != kMkvIDChapters || header->size < 0 ||
      header->size > kMatroskaChaptersMaxBytes || header->size > size - header->dataOffset) {
    return {};
  }
  std::vector<uint8_t> payload(static_cast<size_t>(header->size));
  if (file.ReadFullAt(static_cast<uint64_t>(header->dataOffset), payload) != payload.size() || payload.empty()) {
    return {};
  }
  return parseMatroskaChapterEditions(payload);
}

// Returns an error only when the context was stopped. Otherwise an unusable file gives an outcome
// with ok false: no size, a failed read of the head or the tracks, or no usable Segment. The bytes
// in known must be the first bytes of the same file, since they are copied to the front of the
// head.
Result<matroskaParseOutcome> parseMatroskaWithOptions(mediaFile& file, int64_t size, const AnalyzeOptions& options,
                                                      std::span<const uint8_t> known) {
  matroskaParseOutcome out;
  double speed = options.HasParseSpeed ? options.ParseSpeed : kDefaultParseSpeed;
  // Speeds outside the range are pulled in, so 3 becomes 1 and counts as deep; 0.99 does not.
  speed = std::clamp(speed, 0.0, 1.0);
  const bool deep = speed == 1;
  if (size <= 0) return out;
  std::vector<uint8_t>& head = out.head;
  // Reserving first gives the memory an address without touching it, so the advice about huge
  // pages arrives before resize writes its zeros.
  head.reserve(static_cast<size_t>(std::min(size, kMatroskaHeadBytes)));
  adviseHugePages(head.data(), head.capacity());
  head.resize(static_cast<size_t>(std::min(size, kMatroskaHeadBytes)));
  {
    // The first bytes the caller already read are not read again.
    size_t got = std::min(known.size(), head.size());
    std::copy_n(known.begin(), got, head.begin());
    while (got < head.size()) {
      auto n = file.ReadAt(got, std::span<uint8_t>(head.data() + got, head.size() - got));
      if (!n) {
        if (contextStopped(file)) return Unexpected(n.error());
        return out;
      }
      if (*n == 0) break;  // a short file: the buffer keeps its length
      got += *n;
    }
  }
  // One budget covers the attachments in the head and those read from the file later, so the limit
  // holds for the file as a whole.
  embeddedAssetBudget budget;
  matroskaParseResult& r = out.result;
  if (!parseMatroskaWithBudget(head, &budget, &r)) return out;
  const bool head_short = static_cast<int64_t>(head.size()) < size;

  // The head had a usable Segment but no tracks, so they are looked for at the first position the
  // SeekHead gives.
  if (r.StreamCount() == 0 && head_short && r.segmentOffset > 0) {
    const auto positions = findMatroskaSeekPositions(head, r.segmentOffset, kMkvIDTracks);
    if (!positions.empty()) {
      if (std::optional<int64_t> offset = resolveSeek(positions.front(), r.segmentOffset, size)) {
        auto tracks = scanMatroskaTracksFromFile(file, *offset, size, r.durationPrecision, r.container.DurationSeconds);
        if (!tracks) {
          if (contextStopped(file)) return Unexpected(tracks.error());
          return matroskaParseOutcome{};
        }
        r.tracks = std::move(*tracks);
      }
    }
  }
  applyDolbyVisionFromHead(head, &r);
  // Must come before the next line fills in an unknown size. In a file of 1000 bytes with data at
  // 50, a declared 2000 exceeds the 950 left and counts as truncated; an unknown size stays 0, is
  // not truncated, and then becomes 950.
  r.truncated = r.segmentSize > size - r.segmentOffset;
  if (r.segmentSize == 0 && r.segmentOffset > 0 && r.segmentOffset < size) r.segmentSize = size - r.segmentOffset;

  // Without a timestamp scale or a place for the Segment, the search beyond the head, the tag
  // statistics and the cluster scan are all left out; the corrections after this block still run.
  if (r.segmentOffset > 0 && r.segmentSize > 0 && r.timestampScale != 0) {
    if (head_short) {
      if (r.menus.empty()) {
        const auto positions = findMatroskaSeekPositions(head, r.segmentOffset, kMkvIDChapters);
        if (!positions.empty()) {
          if (std::optional<int64_t> offset = resolveSeek(positions.front(), r.segmentOffset, size)) {
            appendMatroskaChapterMenus(&r.menus, scanMatroskaChaptersFromFile(file, *offset, size));
          }
        }
      }
      std::vector<int64_t> offsets;
      for (uint64_t p : findMatroskaSeekPositions(head, r.segmentOffset, kMkvIDAttachments)) {
        if (std::optional<int64_t> offset = resolveSeek(p, r.segmentOffset, size)) offsets.push_back(*offset);
      }
      if (offsets.empty()) {
        // With no usable SeekHead entry, the Attachments ID is searched for as raw bytes in the
        // head, starting at the Segment's data so that nothing before it can match.
        static constexpr uint8_t kID[] = {0x19, 0x41, 0xA4, 0x69};
        const auto from = head.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(r.segmentOffset, head.size()));
        const auto hit = std::search(from, head.end(), std::begin(kID), std::end(kID));
        if (hit != head.end()) offsets.push_back(hit - head.begin());
      }
      std::vector<std::string> names;
      readWindowScope window(file, kMatroskaAttachmentsWindow);
      for (int64_t offset : offsets) {
        for (matroskaAttachment& a : scanMatroskaAttachmentsFromFile(file, offset, size, &budget)) {
          names.push_back(a.name);
          appendMatroskaAttachmentUnique(&r.attachments, std::move(a));
        }
      }
      r.attachmentNames = mergeMatroskaAttachmentNames(std::move(r.attachmentNames), names);
    }
    // Has to run before the statistics are applied, since it may add to r.tags.stats from beyond
    // the head.
    acquireTags(file, size, head, &r);
    bool stats_applied = false;
    std::vector<bool> tag_frame_counts;
    if (!r.tags.stats.empty()) {
      std::vector<Stream> streams;
      // The helper works on a plain vector of streams, so they are moved out and moved back by
      // index. Until then the streams in r.tracks are moved-from, and the helper must keep their
      // number and order.
      for (auto& t : r.tracks) streams.push_back(std::move(t.stream));
      stats_applied = applyMatroskaTagStatsToStreams(&streams, r.general, r.tags.stats, size, &tag_frame_counts);
      for (size_t i = 0; i < streams.size(); ++i) r.tracks[i].stream = std::move(streams[i]);
    }
    std::vector<matroskaProbeSource> sources;
    for (const auto& t : r.tracks) {
      matroskaProbeSource s;
      s.kind = t.stream.Kind;
      s.format = canonicalSeedValue(t.stream, "Format").value_or("");
      s.codecID = canonicalSeedValue(t.stream, "CodecID").value_or("");
      s.channels = canonicalSeedValue(t.stream, "Channels").value_or("");
      s.samplingRate = canonicalSeedValue(t.stream, "SamplingRate").value_or("");
      s.trackNumber = t.trackNumber;
      s.headerStrip = t.stream.mkvHeaderStripBytes;
      s.zlibFrames = t.stream.mkvZlibFrames;
      s.config = t.mpeg4Config;
      s.hevcConfigSEI = t.hevcConfigSEI;
      s.nalLengthSize = t.nalLengthSize;
      s.sps = t.sps;
      s.eac3 = t.eac3Dec3;
      sources.push_back(std::move(s));
    }
    // The plan depends on whether the tag statistics were applied, so this has to follow the step
    // above.
    matroskaClusterPlan plan = planMatroskaClusterScan(sources, stats_applied, deep, size);
    if (plan.run) {
      std::vector<Stream> streams;
      for (auto& t : r.tracks) streams.push_back(std::move(t.stream));
      std::vector<streamProbeFacts> extras;
      for (size_t i = 0; i < r.tracks.size(); ++i) {
        // The stream of this track is moved out at this point; only its other members may be read
        // here.
        const matroskaParsedTrack& t = r.tracks[i];
        streamProbeFacts x;
        x.trackNumber = t.trackNumber;
        x.avcSPS = t.avcSPS;
        x.trackOffsetNs = t.trackOffsetNs;
        // The vector stays empty when there were no statistics, hence the bounds check. The frame
        // number from the tags is passed on only for a stream whose count came from them.
        x.tagFrameCount = i < tag_frame_counts.size() && tag_frame_counts[i];
        if (x.tagFrameCount) {
          if (auto it = r.tags.stats.find(t.trackUID); it != r.tags.stats.end()) x.tagFrames = it->second.frameCount;
        }
        x.hasDolbyVision = t.hasDolbyVision;
        x.dolbyVision = t.dolbyVision;
        x.stereoMode = t.stereoMode;
        extras.push_back(x);
      }
      runMatroskaClusterScan(file, head, r.segmentOffset, r.segmentSize, r.timestampScale, plan, speed, size, &streams,
                             extras);
      for (size_t i = 0; i < streams.size(); ++i) r.tracks[i].stream = std::move(streams[i]);
    }
    // The scan's own call reports nothing here, so the context is checked afterwards; a scan
    // stopped halfway must not pass for a full result.
    if (contextStopped(file)) return Unexpected(file.Ctx().Err());
  }

  std::vector<Stream> streams;
  for (auto& t : r.tracks) streams.push_back(std::move(t.stream));
  deriveCBRAudioStreamSizes(&streams, size);
  applyMatroskaLavfDurationCorrection(&streams, r.tags.generalTags, r.tags.stats);
  applyMatroskaFrameBasedVideoDurations(&streams);
  deriveMatroskaAudioFrameCounts(&streams);
  cleanMatroskaFLACWithoutBitRate(&streams);
  for (size_t i = 0; i < streams.size(); ++i) r.tracks[i].stream = std::move(streams[i]);
  // The scoped tags go on last, after the streams are back in their tracks, because trackStreams
  // hands out pointers to exactly those.
  applyMatroskaTrackTags(trackStreams(&r), r.tags.scoped);
  out.ok = true;
  return out;
}

}  // namespace pomex::darodirar::analyser

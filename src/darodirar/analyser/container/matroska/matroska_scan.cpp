/*
 * Walks the Clusters of a Segment payload front to back, adding up blocks, bytes and time bounds
 * per track and handing the first bytes of frames to the sink's probes. scanMatroskaClusters sets
 * up one reader and one scan state, and control goes down through Cluster, block group and block,
 * with statistics recorded after a block's frames are fed. The levels share that reader, which
 * moves only forward, so each element must be consumed to its exact end before the next header is
 * read. A failure travels up as a Status or Result and ends the scan, while what was recorded
 * before it stays in the result.
 */
#include "darodirar/analyser/container/matroska/matroska_scan.h"

#include <algorithm>
#include <limits>

#include "darodirar/analyser/codec/frame_sink.h"
#include "darodirar/analyser/codec/zlib_frame.h"
#include "darodirar/analyser/media_file.h"

namespace pomex::darodirar::analyser {

namespace {

// Stands for damage as well as truncation: bad vints, children larger than their parent and
// overflowing times return it too.
const Error& mkvScanUnexpectedEnd() {
  static const Error err = errors::New("unexpected EOF");
  return err;
}
// Takes the same way out as damage. The top loop breaks on it and keeps the statistics, so
// reaching the limit is an ordinary end of a sampling scan.
const Error& mkvScanLimitReached() {
  static const Error err = errors::New("matroska scan limit reached");
  return err;
}

// IDs are written with their length marker bits, which is how ReadVintID returns them.
constexpr uint64_t kScanIDCluster = 0x1F43B675;
constexpr uint64_t kScanIDTimestamp = 0xE7;
constexpr uint64_t kScanIDBlockGroup = 0xA0;
constexpr uint64_t kScanIDSimpleBlock = 0xA3;
constexpr uint64_t kScanIDBlock = 0xA1;
constexpr uint64_t kScanIDBlockDuration = 0x9B;

// Bytes 03 E8 give 1000 and an empty span gives 0. Beyond 8 bytes the leading ones would be
// shifted out, so the caller bounds the size first.
uint64_t readUnsignedBE(std::span<const uint8_t> data) {
  uint64_t v = 0;
  for (uint8_t b : data) v = (v << 8) | b;
  return v;
}

// An unsigned number of 1 to 8 bytes; other sizes are skipped unread and leave value alone.
Status readSmallUnsigned(ebmlReader& r, int64_t size, uint64_t* value) {
  if (size < 1 || size > 8) return r.Skip(size);
  auto b = r.ReadN(size);
  if (!b) return Unexpected(b.error());
  *value = readUnsignedBE(*b);
  return OkStatus();
}

}  // namespace

// The place of the highest set bit is the length: 0x82 gives 1, 0x40 gives 2, 0x1F gives 4, 0x01
// gives 8. A zero byte gives 0, which both vint readers treat as damage.
int matroskaVintLength(uint8_t first) {
  for (int i = 0; i < 8; ++i) {
    if (first & (0x80 >> i)) return i + 1;
  }
  return 0;
}

// Positions count from base, not from the start of the file. The reader keeps only the file
// pointer and a view of the prefix, so both must outlive it.
ebmlReader::ebmlReader(mediaFile* file, int64_t base, int64_t size, size_t buffer_size, std::span<const uint8_t> prefix)
    : file_(file),
      base_(base),
      size_(size),
      buf_(buffer_size),
      readSize_(std::min(buffer_size, kMatroskaScanFirstReadBytes)),
      prefix_(prefix) {}

// On success at least one unread byte is held; pos_ is not moved. ReadByte and the gathering loop
// in ReadN depend on that.
Status ebmlReader::fill() {
  if (bufStart_ < bufEnd_) return OkStatus();
  if (pos_ >= size_) return Unexpected(mkvScanUnexpectedEnd());
  const int64_t at = base_ + pos_;
  // The prefix is indexed by file offset, hence at and not pos_. With 4096 prefix bytes and base
  // 1000, the first fill exposes 3096 bytes without copying, or fewer if the range ends sooner.
  if (at >= 0 && at < static_cast<int64_t>(prefix_.size())) {
    data_ = prefix_.data() + at;
    bufStart_ = 0;
    bufEnd_ = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(prefix_.size()) - at, size_ - pos_));
    return OkStatus();
  }
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(readSize_), size_ - pos_));
  const size_t got = file_->ReadFullAt(static_cast<uint64_t>(at), std::span<uint8_t>(buf_.data(), want));
  // A short read is accepted, but an empty one must fail: reporting success with nothing buffered
  // would let ReadByte read past the data and ReadN loop forever.
  if (got == 0) return Unexpected(mkvScanUnexpectedEnd());
  // Read through to the end: the next read may be longer.
  readSize_ = std::min(readSize_ * 2, buf_.size());
  data_ = buf_.data();
  bufStart_ = 0;
  bufEnd_ = got;
  return OkStatus();
}

Result<uint8_t> ebmlReader::ReadByte() {
  if (auto s = fill(); !s) return Unexpected(s.error());
  ++pos_;
  return data_[bufStart_++];
}

// Gives a view into the current buffer when n bytes are there, else gathers them in large_. Either
// way the next read may overwrite the bytes.
Result<std::span<const uint8_t>> ebmlReader::ReadN(int64_t n) {
  // Zero succeeds even at the end of the range, so empty frames and frames no probe wants need no
  // special case.
  if (n <= 0) return std::span<const uint8_t>{};
  if (n > size_ - pos_) return Unexpected(mkvScanUnexpectedEnd());
  if (auto s = fill(); !s) return Unexpected(s.error());
  if (static_cast<int64_t>(buffered()) >= n) {
    const std::span<const uint8_t> out(data_ + bufStart_, static_cast<size_t>(n));
    bufStart_ += static_cast<size_t>(n);
    pos_ += n;
    return out;
  }
  // Across the buffer: gather into one vector that grows with what was read, so a size claimed
  // by a damaged element never decides the allocation.
  large_.clear();
  const size_t want = static_cast<size_t>(n);
  while (large_.size() < want) {
    // A failure midway leaves pos_ after the bytes already gathered; the scan doesn't resume from
    // there.
    if (auto s = fill(); !s) return Unexpected(s.error());
    const size_t take = std::min(buffered(), want - large_.size());
    large_.insert(large_.end(), data_ + bufStart_, data_ + bufStart_ + take);
    bufStart_ += take;
    pos_ += static_cast<int64_t>(take);
  }
  return std::span<const uint8_t>(large_.data(), want);
}

// A skip inside the buffer only moves the indices. One that would pass the range fails and changes
// nothing, and one that lands exactly on the end succeeds, so that the next fill is what fails.
Status ebmlReader::Skip(int64_t n) {
  if (n <= 0) return OkStatus();
  const int64_t held = static_cast<int64_t>(buffered());
  if (n <= held) {
    bufStart_ += static_cast<size_t>(n);
    pos_ += n;
    return OkStatus();
  }
  // Past the buffer: drop it and move on without reading what lies between.
  if (n > size_ - pos_) return Unexpected(mkvScanUnexpectedEnd());
  // The held bytes belong to the old position. Equal indices force fill to load again from the new
  // pos_.
  bufStart_ = bufEnd_ = 0;
  pos_ += n;
  readSize_ = std::min(buf_.size(), kMatroskaScanFirstReadBytes);
  return OkStatus();
}

// The marker bits stay in the value, so 1F 43 B6 75 compares equal to kScanIDCluster.
Result<ebmlReader::vint> ebmlReader::ReadVintID() {
  auto first = ReadByte();
  if (!first) return Unexpected(first.error());
  const int len = matroskaVintLength(*first);
  if (len == 0) return Unexpected(mkvScanUnexpectedEnd());
  uint64_t v = *first;
  for (int i = 1; i < len; ++i) {
    auto b = ReadByte();
    if (!b) return Unexpected(b.error());
    v = (v << 8) | *b;
  }
  return vint{v, len};
}

Result<ebmlReader::vint> ebmlReader::ReadVintSize() {
  auto first = ReadByte();
  if (!first) return Unexpected(first.error());
  const int len = matroskaVintLength(*first);
  if (len == 0) return Unexpected(mkvScanUnexpectedEnd());
  // Clears the length marker: 40 05 has length 2, 0x40 & 0x3F is 0, and the value becomes 5.
  uint64_t v = *first & (0xFF >> len);
  for (int i = 1; i < len; ++i) {
    auto b = ReadByte();
    if (!b) return Unexpected(b.error());
    v = (v << 8) | *b;
  }
  // All data bits set means unknown: a single FF holds 127, which is 2^7 - 1. Track numbers and
  // lace sizes use the same coding but have no unknown value, so their readers turn kUnknownSize
  // back into the number.
  if (v == (uint64_t{1} << (7 * len)) - 1) v = kUnknownSize;
  return vint{v, len};
}

// parent_start is the reader position where the parent's body begins. The returned size always
// fits in what the parent has left after this header.
Result<matroskaElementHeader> readMatroskaElementHeader(ebmlReader& reader, int64_t parent_size, int64_t parent_start) {
  auto id = reader.ReadVintID();
  if (!id) return Unexpected(id.error());
  auto size = reader.ReadVintSize();
  if (!size) return Unexpected(size.error());
  const int64_t remaining = parent_size - (reader.Position() - parent_start);
  // The header itself may already have run over the parent's end.
  if (remaining < 0) return Unexpected(mkvScanUnexpectedEnd());
  uint64_t s = size->value;
  // An unknown size stretches to the parent's end, so an open-ended Cluster takes in the Clusters
  // after it as children, which the Cluster loop then skips.
  if (s == ebmlReader::kUnknownSize) s = static_cast<uint64_t>(remaining);
  if (s > static_cast<uint64_t>(remaining)) return Unexpected(mkvScanUnexpectedEnd());
  return matroskaElementHeader{id->value, static_cast<int64_t>(s)};
}

// blockCount counts frames: a laced block adds all that were counted for it, and a count of zero
// or less adds one.
void matroskaTrackStats::addBlock(int64_t payload_bytes, int64_t frames, int64_t time_ns, int64_t end_ns, bool has_end,
                                  bool count_bytes) {
  if (count_bytes && payload_bytes > 0) dataBytes += payload_bytes;
  blockCount += frames > 0 ? frames : 1;
  // The first time sets both bounds. Starting from zero would be wrong for tracks that begin later
  // or at a negative time, and blocks need not arrive in time order.
  if (!hasTime) {
    minTimeNs = maxTimeNs = time_ns;
    hasTime = true;
  } else {
    minTimeNs = std::min(minTimeNs, time_ns);
    maxTimeNs = std::max(maxTimeNs, time_ns);
  }
  if (has_end) {
    maxEndNs = hasEnd ? std::max(maxEndNs, end_ns) : end_ns;
    hasEnd = true;
  }
}

namespace {

// Borrows objects that live in scanMatroskaClusters for the length of one scan.
struct mkvScanState {
  ebmlReader* reader;
  uint64_t scale;
  matroskaTrackStatsMap* stats;
  frameSink* sink;
  const matroskaScanOptions* options;
  // Frames counted over all tracks and Clusters so far, compared with limit; a limit of 0 means
  // none.
  int64_t frames = 0;
  int64_t limit = 0;
};

// With no timed tracks there is nothing to wait for. A listed track that has no block keeps this
// false, and the scan then runs on to its limit or the end.
bool firstTimesComplete(const mkvScanState& st) {
  if (!st.options->timedTracks || st.options->timedTracks->empty()) return true;
  for (uint64_t t : *st.options->timedTracks) {
    auto it = st.stats->find(t);
    if (it == st.stats->end() || !it->second.hasTime) return false;
  }
  return true;
}

struct mkvBlockHeader {
  uint64_t track = 0;
  int16_t relative = 0;
  // Body bytes after the block header and lace table. frames may be cut to the frame limit,
  // payload is not.
  int64_t payload = 0;
  int64_t frames = 0;
};

// One EBML lace size: unsigned, marker removed, no longer than what is left of the body.
Result<ebmlReader::vint> readLaceVint(ebmlReader& r, int64_t left) {
  auto v = r.ReadVintSize();
  if (!v) return Unexpected(v.error());
  if (v->length > left) return Unexpected(mkvScanUnexpectedEnd());
  // A lace size of all ones is a plain number: FF means 127 here.
  if (v->value == ebmlReader::kUnknownSize) v->value = (uint64_t{1} << (7 * v->length)) - 1;
  return v;
}

// A block's lacing: the frame count, the header bytes through the lace sizes, and the sizes of
// all frames but the last (kept only when a probe wants the frames).
struct mkvLacing {
  int64_t frames = 1;
  int64_t headerLen = 0;
  int64_t sum = 0;
  std::vector<int64_t> sizes;
};

// Xiph lacing: each size a run of bytes summed until one below 255.
Status readXiphLaceSizes(ebmlReader& r, int64_t size, int count, bool keep, mkvLacing& l) {
  // count is the number of frames minus one, because the last size is not stored.
  for (int i = 0; i < count; ++i) {
    int64_t v = 0;
    for (;;) {
      if (l.headerLen >= size) return Unexpected(mkvScanUnexpectedEnd());
      auto b = r.ReadByte();
      if (!b) return Unexpected(b.error());
      ++l.headerLen;
      v += *b;
      // A byte of 255 continues the size, so FF 05 is 260 and a size of exactly 255 is written FF
      // 00.
      if (*b != 255) break;
    }
    l.sum += v;
    if (keep) l.sizes.push_back(v);
  }
  return {};
}

// EBML lacing: the first size, then signed differences from the one before.
Status readEBMLLaceSizes(ebmlReader& r, int64_t size, int count, bool keep, mkvLacing& l) {
  auto first = readLaceVint(r, size - l.headerLen);
  if (!first) return Unexpected(first.error());
  l.headerLen += first->length;
  // Checked before the cast, so a huge claim can't turn negative.
  if (first->value > static_cast<uint64_t>(size)) return Unexpected(mkvScanUnexpectedEnd());
  int64_t prev = static_cast<int64_t>(first->value);
  l.sum = prev;
  if (keep) l.sizes.push_back(prev);
  for (int i = 1; i < count; ++i) {
    auto v = readLaceVint(r, size - l.headerLen);
    if (!v) return Unexpected(v.error());
    l.headerLen += v->length;
    if (v->value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Unexpected(mkvScanUnexpectedEnd());
    }
    // Differences are stored with a bias of half the range. For one byte the bias is 63: BF holds
    // 63 and means 0, C0 means +1, 80 means -63.
    const int64_t diff = static_cast<int64_t>(v->value) - ((int64_t{1} << (7 * v->length - 1)) - 1);
    int64_t next = 0;
    if (__builtin_add_overflow(prev, diff, &next) || next < 0 || next > size) {
      return Unexpected(mkvScanUnexpectedEnd());
    }
    prev = next;
    if (__builtin_add_overflow(l.sum, next, &l.sum)) return Unexpected(mkvScanUnexpectedEnd());
    if (keep) l.sizes.push_back(next);
  }
  return {};
}

// The lacing after the track number (len bytes) and the three header bytes.
Result<mkvLacing> readBlockLacing(ebmlReader& r, int64_t size, int64_t len, int lacing, bool keep) {
  mkvLacing l;
  // The three bytes are the 16-bit relative time and the flags.
  l.headerLen = len + 3;
  if (lacing == 0) return l;
  if (size <= len + 3) return Unexpected(mkvScanUnexpectedEnd());
  auto c = r.ReadByte();
  if (!c) return Unexpected(c.error());
  // The byte stores the frame count minus one. Zero, a laced block with one frame, is rejected as
  // damage.
  if (*c == 0) {
    if (size - len - 4 > 0) (void)r.Skip(size - len - 4);
    return Unexpected(mkvScanUnexpectedEnd());
  }
  l.frames = *c + 1;
  l.headerLen = len + 4;
  // Mode 2, equal-sized frames, has no size table, so sum stays 0 and sizes stays empty.
  if (lacing == 1) POMEX_RETURN_IF_ERROR(readXiphLaceSizes(r, size, *c, keep, l));
  if (lacing == 3) POMEX_RETURN_IF_ERROR(readEBMLLaceSizes(r, size, *c, keep, l));
  return l;
}

// The size of frame j of a block whose payload is remaining bytes.
int64_t laceFrameSize(const mkvLacing& l, int lacing, int64_t j, int64_t remaining) {
  const int64_t frames = l.frames;
  if (frames <= 1) return remaining;
  if (lacing == 1 || lacing == 3) {
    // Needs the sizes kept by readBlockLacing, so it serves only tracks a probe wants. With 20
    // bytes and stored sizes 5 and 7, the last frame gets 8.
    return j < frames - 1 ? l.sizes[static_cast<size_t>(j)] : std::max<int64_t>(remaining - l.sum, 0);
  }
  // The last frame takes the rounding rest: 41 bytes in 4 frames split as 10, 10, 10 and 11.
  const int64_t per = remaining / frames;
  return j < frames - 1 ? per : remaining - per * (frames - 1);
}

// The block's frames to the sink while its probe wants them, each read only as far as the
// probe looks.
Status feedBlockFrames(mkvScanState& st, const mkvBlockHeader& h, const mkvLacing& l, int lacing, int64_t remaining,
                       int64_t frameLimit, std::optional<int64_t> pts_ns) {
  ebmlReader& r = *st.reader;
  frameSink& sink = *st.sink;
  const bool zlib = st.options->zlibTracks.contains(h.track);
  const int64_t frames = l.frames;
  // Frames past this are not offered to the sink but are still skipped below, so the reader ends
  // at the block's end.
  const int64_t maxFrames = frameLimit > 0 && frameLimit < frames ? frameLimit : frames;
  for (int64_t j = 0; j < frames; ++j) {
    const int64_t frameSize = laceFrameSize(l, lacing, j, remaining);
    const int64_t wantedLen = j < maxFrames ? sink.readLength(h.track, j, frameSize) : 0;
    // wantedLen may exceed the stored frame and is kept unclamped, because for zlib it is the
    // length wanted after inflating.
    const int64_t readLen = std::min(wantedLen, frameSize);
    auto bytes = r.ReadN(readLen);
    if (!bytes) return Unexpected(bytes.error());
    // A zlib-compressed frame reaches the probes inflated, as far as they would have read it.
    std::span<const uint8_t> frameBytes = *bytes;
    std::vector<uint8_t> inflated;
    if (zlib && readLen > 0) {
      inflated = inflateFramePrefix(*bytes, wantedLen);
      frameBytes = inflated;
    }
    if (j < maxFrames) {
      esFrame frame;
      frame.data = frameBytes;
      // A block has one timestamp and it belongs to its first frame; later laced frames go
      // without.
      if (j == 0) frame.ptsNs = pts_ns;
      // The stored size is the compressed one: an inflated frame has no size to check against.
      frame.frameSize = zlib ? -1 : frameSize;
      frame.laced = frames > 1;
      frame.index = j;
      sink.consume(h.track, frame);
    }
    if (frameSize - readLen > 0) {
      if (auto s = r.Skip(frameSize - readLen); !s) return Unexpected(s.error());
    }
  }
  return {};
}

// The presentation time of a block, when the cluster time, its offset and the scale multiply
// within range.
std::optional<int64_t> blockTimeNs(const mkvScanState& st, uint64_t cluster_ts, int16_t relative) {
  // Out of range gives no time instead of an error, so the frame still reaches the probe;
  // recordBlock then rejects the same values. Cluster time 1000, offset 40 and scale 1000000 give
  // 1040000000 ns.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  int64_t ts = 0;
  int64_t ns = 0;
  if (cluster_ts > kMax || st.scale > kMax ||
      __builtin_add_overflow(static_cast<int64_t>(cluster_ts), int64_t{relative}, &ts) ||
      __builtin_mul_overflow(ts, static_cast<int64_t>(st.scale), &ns)) {
    return std::nullopt;
  }
  return ns;
}

// Reads the block header and also consumes the body, feeding it or skipping it. On success the
// reader stands at the block's end.
Result<mkvBlockHeader> readMatroskaBlockHeader(mkvScanState& st, int64_t size, uint64_t cluster_ts,
                                               int64_t frame_limit) {
  ebmlReader& r = *st.reader;
  const int64_t start = r.Position();
  // The smallest header is a one-byte track number, two time bytes and one flag byte.
  if (size < 4) {
    (void)r.Skip(size);
    return Unexpected(mkvScanUnexpectedEnd());
  }
  auto tn = r.ReadVintSize();
  if (!tn) return Unexpected(tn.error());
  const int64_t len = tn->length;
  if (size < len + 3) {
    (void)r.Skip(size - (r.Position() - start));
    return Unexpected(mkvScanUnexpectedEnd());
  }
  mkvBlockHeader h;
  // Track numbers share the size coding, so FF is track 127.
  h.track = tn->value == ebmlReader::kUnknownSize ? (uint64_t{1} << (7 * len)) - 1 : tn->value;
  auto head = r.ReadN(3);
  if (!head) return Unexpected(head.error());
  // Signed and big-endian: FF EB is -21, a block 21 ticks before its Cluster's time. The time and
  // flags are taken now because the next read may replace the bytes behind head.
  h.relative = static_cast<int16_t>(((*head)[0] << 8) | (*head)[1]);
  const int lacing = ((*head)[2] >> 1) & 3;

  // Asked before the lacing is read, since lace sizes are kept only for a track that wants its
  // frames.
  const bool wants = st.sink->wants(h.track);
  POMEX_ASSIGN_OR_RETURN(const mkvLacing l, readBlockLacing(r, size, len, lacing, wants));
  const int64_t remaining = size - l.headerLen;
  if (remaining < 0) return Unexpected(mkvScanUnexpectedEnd());
  // laceFrameSize indexes sizes and subtracts sum without checks, so both are verified here
  // against the real body length.
  if (wants && l.frames > 1 && (lacing == 1 || lacing == 3)) {
    if (l.sum < 0 || l.sum > remaining || static_cast<int64_t>(l.sizes.size()) != l.frames - 1) {
      return Unexpected(mkvScanUnexpectedEnd());
    }
    for (int64_t s : l.sizes) {
      if (s < 0 || s > remaining) return Unexpected(mkvScanUnexpectedEnd());
    }
  }
  h.payload = remaining;
  h.frames = l.frames;
  // An empty block is still counted by the caller; only probes that ask for empty frames are told
  // of it.
  if (remaining == 0 && !st.sink->wantsEmptyFrames(h.track)) return h;
  if (!wants) {
    if (auto s = r.Skip(remaining); !s) return Unexpected(s.error());
    return h;
  }
  st.sink->beginPacket(h.track, l.frames);
  POMEX_RETURN_IF_ERROR(
      feedBlockFrames(st, h, l, lacing, remaining, frame_limit, blockTimeNs(st, cluster_ts, h.relative)));
  st.sink->endPacket(h.track);
  // Counts no more frames than were offered. With limit 6, 5 frames counted and a block of 8,
  // frame_limit is 2 and the total becomes 7, just enough to end the scan.
  if (frame_limit > 0) h.frames = std::min(l.frames, frame_limit);
  return h;
}

// The block's time and end in nanoseconds, checked: a timestamp, duration or scale whose
// product leaves the signed 64-bit range is damage and ends the scan.
Status recordBlock(mkvScanState& st, const mkvBlockHeader& h, uint64_t cluster_ts, uint64_t duration) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (cluster_ts > kMax || duration > kMax || st.scale > kMax) return Unexpected(mkvScanUnexpectedEnd());
  const int64_t scale = static_cast<int64_t>(st.scale);
  const int64_t dur = static_cast<int64_t>(duration);
  int64_t ts = 0;
  int64_t time_ns = 0;
  int64_t end = 0;
  int64_t end_ns = 0;
  int64_t dur_ns = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(cluster_ts), int64_t{h.relative}, &ts) ||
      __builtin_mul_overflow(ts, scale, &time_ns) || __builtin_mul_overflow(dur, scale, &dur_ns)) {
    return Unexpected(mkvScanUnexpectedEnd());
  }
  // SimpleBlocks pass duration 0 and so leave no end time. The end is worked out in ticks and then
  // scaled: 979 + 32 gives 1011 ticks.
  const bool has_end = dur_ns > 0;
  if (has_end && (__builtin_add_overflow(ts, dur, &end) || __builtin_mul_overflow(end, scale, &end_ns))) {
    return Unexpected(mkvScanUnexpectedEnd());
  }
  (*st.stats)[h.track].addBlock(h.payload, h.frames, time_ns, end_ns, has_end, st.options->countBytes);
  return OkStatus();
}

// BlockDuration may stand before or after the Block, so recording waits until all children are
// read.
Result<int64_t> scanMatroskaBlockGroup(mkvScanState& st, int64_t size, uint64_t cluster_ts, int64_t frame_limit) {
  ebmlReader& r = *st.reader;
  const int64_t start = r.Position();
  uint64_t duration = 0;
  std::optional<mkvBlockHeader> block;
  while (r.Position() - start < size) {
    auto e = readMatroskaElementHeader(r, size, start);
    if (!e) return Unexpected(e.error());
    if (e->id == kScanIDBlockDuration) {
      if (auto s = readSmallUnsigned(r, e->size, &duration); !s) return Unexpected(s.error());
    } else if (e->id == kScanIDBlock) {
      auto h = readMatroskaBlockHeader(st, e->size, cluster_ts, frame_limit);
      if (!h) return Unexpected(h.error());
      // With several Blocks in a group each is fed to the sink, but only the last is recorded.
      block = *h;
    } else if (auto s = r.Skip(e->size); !s) {
      return Unexpected(s.error());
    }
  }
  if (!block) return 0;
  if (auto s = recordBlock(st, *block, cluster_ts, duration); !s) return Unexpected(s.error());
  return block->frames;
}

Status scanMatroskaCluster(mkvScanState& st, int64_t size) {
  ebmlReader& r = *st.reader;
  const int64_t start = r.Position();
  // Blocks that come before the Timestamp are timed from 0.
  uint64_t cluster_ts = 0;
  while (r.Position() - start < size) {
    auto e = readMatroskaElementHeader(r, size, start);
    if (!e) return Unexpected(e.error());
    if (e->id == kScanIDTimestamp) {
      if (auto s = readSmallUnsigned(r, e->size, &cluster_ts); !s) return Unexpected(s.error());
    } else if (e->id == kScanIDBlockGroup || e->id == kScanIDSimpleBlock) {
      // One more than the room left, so a laced block can cross the limit and be noticed; 0 means
      // no cap.
      const int64_t frame_limit = st.limit == 0 ? 0 : std::max<int64_t>(st.limit - st.frames + 1, 1);
      int64_t frames = 0;
      if (e->id == kScanIDBlockGroup) {
        auto f = scanMatroskaBlockGroup(st, e->size, cluster_ts, frame_limit);
        if (!f) return Unexpected(f.error());
        frames = *f;
      } else {
        auto h = readMatroskaBlockHeader(st, e->size, cluster_ts, frame_limit);
        if (!h) return Unexpected(h.error());
        if (auto s = recordBlock(st, *h, cluster_ts, 0); !s) return Unexpected(s.error());
        frames = h->frames;
      }
      if (frames > 0) {
        // Runs after the block was recorded, so the block that crosses the limit is part of the
        // statistics.
        st.frames += frames;
        if (st.limit > 0 && st.frames > st.limit) return Unexpected(mkvScanLimitReached());
      }
      // Tested after each block. Returning here leaves the reader inside the Cluster, so the
      // caller must repeat the test and stop before it reads another header.
      if (!st.options->full && st.sink->complete() && firstTimesComplete(st)) {
        return OkStatus();
      }
    } else if (auto s = r.Skip(e->size); !s) {
      return Unexpected(s.error());
    }
  }
  return OkStatus();
}

// All video probes end up sharing one budget, so what one track spends is gone for the others. The
// first budget found is kept and given to every probe, otherwise a new one is made.
void initializeMatroskaVideoProbeBudget(matroskaVideoProbeMap& video) {
  std::shared_ptr<matroskaVideoProbeBudget> budget;
  for (auto& [_, p] : video) {
    if (p.budget) {
      budget = p.budget;
      break;
    }
  }
  if (!budget && !video.empty()) {
    budget = std::make_shared<matroskaVideoProbeBudget>(matroskaVideoProbeBudget{kMatroskaVideoProbeBudgetBytes});
  }
  for (auto& [_, p] : video) p.budget = budget;
}

// Returns the number of frames a sampling scan may count, 0 for no limit. It also changes probe
// targets, so it must run before the first frame is fed.
int64_t matroskaBlockLimit(matroskaAudioProbeMap& audio, const matroskaScanOptions& o) {
  if (o.full || o.parseSpeed >= 1) return 0;
  const int64_t n = o.trackCount > 0 ? o.trackCount : 1;
  // Three frames per track, 6 for two tracks, with the probe targets untouched.
  if (o.parseSpeed == 0) return n * 3;
  bool dependent = false;
  bool truehd = false;
  bool truehd96 = false;
  int ac3 = 0;
  int dts = 0;
  for (const auto& [_, p] : audio) {
    dependent = dependent || p.dependentEAC3;
    if (p.format == "AC-3") ++ac3;
    if (p.format == "DTS") ++dts;
    if (p.format == "TrueHD") {
      truehd = true;
      if (p.truehd.sampleRate >= 96000) truehd96 = true;
    }
  }
  if (audio.size() > 1) {
    for (auto& [_, p] : audio) {
      // Only a target still at 212 is raised; other values are left as they are.
      if (p.format == "AC-3" && p.targetPackets == 212) p.targetPackets = 300;
    }
  }
  // Frames per track. The cases below run in order and a later one overrides an earlier one, so
  // TrueHD has the last word.
  int64_t figure = 512;
  // A lone AC-3 track with target 212: under 3 tracks the target becomes 300 and the figure stays
  // 512; at 3 it is 300 with 865, a limit of 2595; above 3 it stays 212 with 865.
  if (audio.size() == 1 && audio.begin()->second.format == "AC-3") {
    matroskaAudioProbe& p = audio.begin()->second;
    if (p.targetPackets == 212) {
      if (n < 3) {
        p.targetPackets = 300;
      } else {
        figure = 865;
        if (n == 3) p.targetPackets = 300;
      }
    } else if (n == 5) {
      figure = 900;
    }
  }
  if (audio.size() == 2 && ac3 == 1 && dts == 1 && n >= 8) figure = 621;
  // Dependent E-AC-3 needs a longer sample, 1130 per track, unless a TrueHD track is present.
  if (dependent && !truehd) {
    for (auto& [_, p] : audio) {
      if (!p.dependentEAC3) continue;
      p.dependentStats = true;
      p.targetPackets = 564;
    }
    figure = 1130;
  }
  if (truehd) figure = truehd96 ? 520 : 512;
  return n * figure;
}

}  // namespace

matroskaScanResult scanMatroskaClusters(mediaFile& file, int64_t offset, int64_t size, uint64_t timestamp_scale,
                                        frameSink& sink, const matroskaScanOptions& options) {
  matroskaScanResult out;
  if (size <= 0) return out;
  matroskaAudioProbeMap& audio = sink.audio();
  initializeMatroskaVideoProbeBudget(sink.video());
  if (!options.full && sink.complete()) return out;
  // A length from offset, not a file position. It is clamped so that offset plus any position in
  // the range fits in 64 bits.
  const int64_t end =
      offset > std::numeric_limits<int64_t>::max() - size ? std::numeric_limits<int64_t>::max() - offset : size;
  ebmlReader reader(&file, offset, end, kMatroskaScanBufferBytes, options.prefix);
  // Must run before matroskaBlockLimit, which for this same two-track case raises the target from
  // 212 to 300 and would make the inner test fail.
  if (options.parseSpeed < 1 && audio.size() == 1 && options.trackCount == 2) {
    for (auto& [_, p] : audio) {
      if (p.format != "AC-3") continue;
      p.stereoFrames = 571;
      if (p.targetPackets == 212) p.targetFrames = 571;
    }
  }
  mkvScanState st{&reader, timestamp_scale, &out.stats, &sink, &options};
  st.limit = matroskaBlockLimit(audio, options);
  while (reader.Position() < end) {
    auto e = readMatroskaElementHeader(reader, end, 0);
    if (!e) break;
    if (e->id != kScanIDCluster) {
      if (!reader.Skip(e->size)) break;
      continue;
    }
    // Damage and the limit both land here, and earlier statistics are kept.
    if (!scanMatroskaCluster(st, e->size)) break;
    // Repeats the test that may have ended the Cluster early; without it the next header would be
    // read from the middle of that Cluster.
    if (!options.full && sink.complete() && firstTimesComplete(st)) break;
  }
  // Says that at least one block was recorded, not that the range was read to its end.
  out.ok = !out.stats.empty();
  return out;
}

matroskaScanResult scanMatroskaClusters(mediaFile& file, int64_t offset, int64_t size, uint64_t timestamp_scale,
                                        matroskaAudioProbeMap& audio, matroskaVideoProbeMap& video,
                                        const matroskaScanOptions& options) {
  // The caller's maps are moved into a local sink and back, so probe findings appear in the same
  // maps after the call.
  frameSink sink;
  sink.audio() = std::move(audio);
  sink.video() = std::move(video);
  matroskaScanResult out = scanMatroskaClusters(file, offset, size, timestamp_scale, sink, options);
  audio = std::move(sink.audio());
  video = std::move(sink.video());
  return out;
}

}  // namespace pomex::darodirar::analyser

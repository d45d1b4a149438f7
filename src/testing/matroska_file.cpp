/*
 * Serialises a plain description of tracks, tags and clusters into the bytes of a Matroska file.
 * The track builders fill in descriptions, a Vorbis helper makes the private data such a track can
 * carry, and the last function walks the whole description once and nests an EbmlWriter callback
 * for each master element. Output order is fixed: EBML header, then a Segment with Info, Tracks,
 * Tags and Clusters. Values are written as given, so a test can describe an inconsistent file.
 */
#include "testing/matroska_file.h"

#include <algorithm>
#include <utility>

#include "testing/ebml_writer.h"

namespace pomex::testing {
namespace {

// Matroska element ids, as they appear in files.
constexpr uint64_t kEBML = 0x1A45DFA3;
// The leading bits of an id give its length: 0x4282 starts with 01 and takes two bytes, 0x83
// starts with 1 and takes one.
constexpr uint64_t kDocType = 0x4282;
constexpr uint64_t kDocTypeVersion = 0x4287;
constexpr uint64_t kSegment = 0x18538067;
constexpr uint64_t kInfo = 0x1549A966;
constexpr uint64_t kTimestampScale = 0x2AD7B1;
constexpr uint64_t kDuration = 0x4489;
constexpr uint64_t kMuxingApp = 0x4D80;
constexpr uint64_t kWritingApp = 0x5741;
constexpr uint64_t kTracks = 0x1654AE6B;
constexpr uint64_t kTrackEntry = 0xAE;
constexpr uint64_t kTrackNumber = 0xD7;
constexpr uint64_t kTrackUID = 0x73C5;
constexpr uint64_t kTrackType = 0x83;
constexpr uint64_t kCodecID = 0x86;
constexpr uint64_t kCodecPrivate = 0x63A2;
constexpr uint64_t kDefaultDuration = 0x23E383;
constexpr uint64_t kVideo = 0xE0;
constexpr uint64_t kPixelWidth = 0xB0;
constexpr uint64_t kPixelHeight = 0xBA;
constexpr uint64_t kAudio = 0xE1;
constexpr uint64_t kSamplingFrequency = 0xB5;
constexpr uint64_t kChannels = 0x9F;
constexpr uint64_t kCluster = 0x1F43B675;
constexpr uint64_t kClusterTimestamp = 0xE7;
constexpr uint64_t kSimpleBlock = 0xA3;
constexpr uint64_t kBlockGroup = 0xA0;
constexpr uint64_t kBlock = 0xA1;
constexpr uint64_t kBlockDuration = 0x9B;
constexpr uint64_t kTags = 0x1254C367;
constexpr uint64_t kTag = 0x7373;
constexpr uint64_t kTargets = 0x63C0;
constexpr uint64_t kTagTrackUID = 0x63C5;
constexpr uint64_t kSimpleTag = 0x67C8;
constexpr uint64_t kTagName = 0x45A3;
constexpr uint64_t kTagString = 0x4487;
// The top bit of a SimpleBlock's flags byte. A Block inside a BlockGroup has no such flag.
constexpr uint8_t kKeyframe = 0x80;

MatroskaTestTrack TrackOf(uint64_t number, uint64_t type, std::string codec_id) {
  MatroskaTestTrack t;
  t.number = number;
  t.type = type;
  t.codec_id = std::move(codec_id);
  return t;
}

}  // namespace

MatroskaTestTrack MatroskaVideoTrack(uint64_t number, std::string codec_id, uint64_t width, uint64_t height,
                                     uint64_t default_duration_ns) {
  MatroskaTestTrack t = TrackOf(number, 1, std::move(codec_id));
  t.width = width;
  t.height = height;
  t.default_duration_ns = default_duration_ns;
  return t;
}

MatroskaTestTrack MatroskaAudioTrack(uint64_t number, std::string codec_id, Bytes codec_private, double sampling_rate,
                                     uint64_t channels) {
  MatroskaTestTrack t = TrackOf(number, 2, std::move(codec_id));
  t.codec_private = std::move(codec_private);
  t.sampling_rate = sampling_rate;
  t.channels = channels;
  return t;
}

Bytes MatroskaVorbisPrivate(std::string_view vendor, const std::vector<std::string>& comments, int32_t nominal) {
  EbmlWriter id;
  // Field order is version, channels, sample rate, then maximum, nominal and minimum bit rate. The
  // cast keeps the bits of a negative nominal, so -1 is stored as 0xFFFFFFFF.
  id.U8(1).Text("vorbis").U32LE(0).U8(2).U32LE(48000).U32LE(320000).U32LE(static_cast<uint32_t>(nominal)).U32LE(0);
  // Two block sizes as powers of two, low half first: 8 gives 256 and 11 gives 2048. The 1 after
  // them is the framing bit that ends the header.
  id.U8(0xB8).U8(1);
  EbmlWriter comment;
  comment.U8(3).Text("vorbis").U32LE(vendor.size()).Text(vendor).U32LE(comments.size());
  for (const std::string& c : comments) comment.U32LE(c.size()).Text(c);
  comment.U8(1);
  EbmlWriter p;
  // The first byte is the packet count less one. Only the first two sizes are stored, since the
  // setup packet runs to the end. The identification header is 30 bytes; a vendor of 3 characters
  // without comments makes the second 7 + 4 + 3 + 4 + 1 = 19. Each size gets a single lacing byte,
  // so the comment header must stay below 255 bytes.
  p.U8(2).U8(static_cast<uint8_t>(id.size())).U8(static_cast<uint8_t>(comment.size()));
  p.Append(id.bytes()).Append(comment.bytes()).Text("setup");
  return p.bytes();
}

Bytes MatroskaTestFileBytes(const MatroskaTestFile& file) {
  EbmlWriter out;
  out.Master(kEBML, [](EbmlWriter& h) { h.String(kDocType, "matroska").Uint(kDocTypeVersion, 4); });
  out.Master(kSegment, [&](EbmlWriter& segment) {
    segment.Master(kInfo, [&](EbmlWriter& info) {
      info.Uint(kTimestampScale, file.timestamp_scale);
      // Tests whether the optional is set, not whether it has bytes: a set but zero-length value
      // still writes a Duration element, with no payload.
      if (file.duration) info.Element(kDuration, *file.duration);
      info.String(kMuxingApp, file.muxing_app).String(kWritingApp, file.muxing_app);
    });
    segment.Master(kTracks, [&](EbmlWriter& tracks) {
      for (const MatroskaTestTrack& t : file.tracks) {
        tracks.Master(kTrackEntry, [&](EbmlWriter& e) {
          e.Uint(kTrackNumber, t.number)
              .Uint(kTrackUID, t.number)
              .Uint(kTrackType, t.type)
              .String(kCodecID, t.codec_id);
          if (!t.codec_private.empty()) e.Binary(kCodecPrivate, t.codec_private);
          if (t.default_duration_ns != 0) e.Uint(kDefaultDuration, t.default_duration_ns);
          if (t.type == 1) {
            e.Master(kVideo, [&](EbmlWriter& v) { v.Uint(kPixelWidth, t.width).Uint(kPixelHeight, t.height); });
          } else if (t.type == 2) {
            e.Master(kAudio,
                     [&](EbmlWriter& a) { a.Float(kSamplingFrequency, t.sampling_rate).Uint(kChannels, t.channels); });
          }
        });
      }
    });
    // Tags is left out altogether when no track has any, rather than written as an empty master.
    const bool tagged = std::ranges::any_of(file.tracks, [](const MatroskaTestTrack& t) { return !t.tags.empty(); });
    if (tagged) {
      segment.Master(kTags, [&](EbmlWriter& tags) {
        for (const MatroskaTestTrack& t : file.tracks) {
          if (t.tags.empty()) continue;
          tags.Master(kTag, [&](EbmlWriter& tag) {
            // The target is a track UID, and the track's number serves as its UID above, so the
            // two must stay equal for the tags to find their track.
            tag.Master(kTargets, [&](EbmlWriter& targets) { targets.Uint(kTagTrackUID, t.number); });
            for (const auto& [name, value] : t.tags) {
              tag.Master(kSimpleTag, [&](EbmlWriter& s) { s.String(kTagName, name).String(kTagString, value); });
            }
          });
        }
      });
    }
    for (const MatroskaTestCluster& c : file.clusters) {
      segment.Master(kCluster, [&](EbmlWriter& cluster) {
        cluster.Uint(kClusterTimestamp, c.timestamp);
        for (const MatroskaTestBlock& b : c.blocks) {
          // A duration of 0 is still a set optional and selects the BlockGroup form.
          if (!b.duration) {
            cluster.Element(kSimpleBlock, MatroskaBlockPayload(b.track, b.timestamp, kKeyframe, b.frame));
            continue;
          }
          cluster.Master(kBlockGroup, [&](EbmlWriter& group) {
            group.Element(kBlock, MatroskaBlockPayload(b.track, b.timestamp, 0, b.frame))
                .Uint(kBlockDuration, *b.duration);
          });
        }
      });
    }
  });
  return out.bytes();
}

}  // namespace pomex::testing

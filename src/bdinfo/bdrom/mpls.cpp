/*
 * Decodes a playlist's bytes into an MPLSFile, under either of two rules for running out of data.
 * ParseMPLS reads the header first, since it holds the offsets where the play list and the marks
 * begin, then the play items, then in Disc mode the marks. One mplsCursor is passed by reference
 * through the readers and holds the position, so each item or mark must leave it where the next
 * begins. Disc-mode reads give zeros or short text instead of errors, so their results are
 * dereferenced unchecked; Summary-mode errors end up in Failure beside what was already read.
 */
#include "bdinfo/bdrom/mpls.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/bytes/byte_reader.h"

namespace pomex::bdinfo {

namespace {

const Error errMPLSEOF = errors::New("EOF");

// Summary mode takes these 32 bytes as one field and Disc mode reads 20 of them. The difference
// does no harm because ParseMPLS seeks to PlayListStart afterwards.
constexpr size_t kMPLSHeaderSize = 32;
constexpr size_t kFileTypeSize = 8;
constexpr size_t kClipNameSize = 5;
constexpr size_t kCodecIDSize = 4;
// After the out-time: user-operation mask, random-access flag, still mode and still time.
constexpr size_t kPlayItemTailSkip = 12;
// STN table: length and reserved before the counts, reserved after them.
constexpr size_t kSTNLeadSkip = 4;
constexpr size_t kSTNTrailSkip = 5;
// Extra bytes after each secondary audio and secondary video entry.
constexpr size_t kSecondaryAudioSkip = 2;
constexpr size_t kSecondaryVideoSkip = 6;
// The marks' count needs this many bytes from the block start; a mark this many from its own.
constexpr size_t kMarkBlockMinimum = 6;
constexpr size_t kMarkMinimum = 8;

// Reads fields under one of the two rules of MPLSMode.
class mplsCursor {
 public:
  mplsCursor(std::span<const uint8_t> bytes, MPLSMode mode) : r_(bytes), mode_(mode) {}

  size_t Pos() const { return r_.Pos(); }
  size_t Size() const { return r_.Size(); }
  // An offset taken from the file may point beyond it; clamping puts the position at the end,
  // where the next read follows the mode's rule.
  void Seek(size_t pos) { (void)r_.Seek(std::min(pos, r_.Size())); }
  void Skip(size_t n) { r_.SkipUpTo(n); }

  Result<std::string> Text(size_t n, std::string_view field) {
    if (mode_ == MPLSMode::Summary) return padded(n, field);
    const size_t take = std::min(n, r_.Remaining());
    std::string out = r_.String(take).value_or("");
    return out;
  }
  Result<uint64_t> Uint(size_t n, std::string_view field) {
    if (mode_ == MPLSMode::Summary) {
      POMEX_ASSIGN_OR_RETURN(std::string b, padded(n, field));
      uint64_t v = 0;
      // The cast matters where char is signed: a byte of 0x80 or more would otherwise extend its
      // sign over the bytes already gathered.
      for (char c : b) v = (v << 8) | uint8_t(c);
      return v;
    }
    Result<std::span<const uint8_t>> b = r_.Bytes(n);
    if (!b) return uint64_t{0};
    uint64_t v = 0;
    for (uint8_t c : *b) v = (v << 8) | c;
    return v;
  }

 private:
  // A field read as from a file: nothing left fails, a short field is padded with zeros.
  Result<std::string> padded(size_t n, std::string_view field) {
    // With bytes 12 34 left, a 4-byte field becomes 12 34 00 00; with none left it fails, unless n
    // is 0.
    if (n > 0 && r_.Empty()) return Unexpected(Errorf("failed to read %s: %w", field, errMPLSEOF));
    std::string out = r_.String(std::min(n, r_.Remaining())).value_or("");
    out.resize(n, '\0');
    return out;
  }

  darodirar::bytes::ByteReader r_;
  MPLSMode mode_;
};

// Big-endian, without a bounds check: at + 4 must not exceed the size. The header text is padded
// to 32 bytes, which covers the offsets used.
uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}

Status readHeader(mplsCursor& c, std::span<const uint8_t> bytes, MPLSMode mode, MPLSFile& f) {
  if (mode == MPLSMode::Summary) {
    POMEX_ASSIGN_OR_RETURN(std::string h, c.Text(kMPLSHeaderSize, "MPLS header"));
    f.FileType = h.substr(0, kFileTypeSize);
    f.PlayListStart = be32(h, 8);
    f.PlayListMarkStart = be32(h, 12);
    f.ExtensionDataStart = be32(h, 16);
  } else {
    f.FileType = *c.Text(kFileTypeSize, "file type");
    // A 10-byte file ending in 00 3A gives 0 here, as the field does not fit, while the Summary
    // branch pads it to 0x003A0000.
    f.PlayListStart = uint32_t(*c.Uint(4, "playlist start"));
    f.PlayListMarkStart = uint32_t(*c.Uint(4, "playlist mark start"));
    f.ExtensionDataStart = uint32_t(*c.Uint(4, "extension data start"));
  }
  // Read straight from the bytes, so it moves no cursor and applies in both modes; a file of 56
  // bytes or fewer leaves the flag false.
  if (bytes.size() > kMPLSFlagsOffset) f.MVCBaseViewR = (bytes[kMPLSFlagsOffset] & kMPLSFlagMVCBaseViewR) != 0;
  return {};
}

// Disc mode only, because results are dereferenced unchecked. The entry's two stored lengths, not
// the bytes consumed, decide where the attributes and the next entry begin.
MPLSStreamEntry readStreamEntry(mplsCursor& c, MPLSStreamKind kind) {
  MPLSStreamEntry e;
  e.Kind = kind;
  const size_t start = c.Pos();
  const size_t length = size_t(*c.Uint(1, "stream entry length"));
  e.EntryType = uint8_t(*c.Uint(1, "stream entry type"));
  size_t pidAt = 2;
  if (e.EntryType == 3) pidAt = 3;
  if (e.EntryType == 2 || e.EntryType == 4) pidAt = 4;
  c.Seek(start + pidAt);
  e.PID = uint16_t(*c.Uint(2, "PID"));
  // The length does not count its own byte. With length 9 the attributes length stands at start +
  // 10; if that is 5, the coding type is at 11, four attribute bytes follow, and the next entry
  // starts at 16.
  const size_t attrs = start + length + 1;
  c.Seek(attrs);
  const size_t attrLength = size_t(*c.Uint(1, "attributes length"));
  e.CodingType = uint8_t(*c.Uint(1, "stream coding type"));
  if (attrLength > 1) e.Attributes = *c.Text(attrLength - 1, "stream attributes");
  c.Seek(attrs + 1 + attrLength);
  return e;
}

void readDiscPlayItemTail(mplsCursor& c, MPLSPlayItem& item) {
  c.Skip(kPlayItemTailSkip);
  if (item.MultiAngle()) {
    item.AngleCount = uint8_t(*c.Uint(1, "angle count"));
    c.Skip(1);
    // The count includes the main clip, so 3 gives two more names and 0 or 1 gives none.
    for (int k = 1; k < item.AngleCount; ++k) {
      item.Angles.push_back({*c.Text(kClipNameSize, "angle clip name")});
      c.Skip(kCodecIDSize + 1);
    }
  }
  c.Skip(kSTNLeadSkip);
  for (uint8_t& n : item.StreamCounts) n = uint8_t(*c.Uint(1, "stream count"));
  c.Skip(kSTNTrailSkip);
  for (size_t kind = 0; kind < kMPLSStreamKinds; ++kind) {
    for (int j = 0; j < item.StreamCounts[kind]; ++j) {
      item.Streams.push_back(readStreamEntry(c, MPLSStreamKind(kind)));
      if (MPLSStreamKind(kind) == MPLSStreamKind::SecondaryAudio) c.Skip(kSecondaryAudioSkip);
      if (MPLSStreamKind(kind) == MPLSStreamKind::SecondaryVideo) c.Skip(kSecondaryVideoSkip);
    }
  }
}

// One play item; nullopt for a Summary-mode item of length 0, which holds nothing.
Result<std::optional<MPLSPlayItem>> readPlayItem(mplsCursor& c, MPLSMode mode) {
  MPLSPlayItem item;
  item.Offset = c.Pos();
  POMEX_ASSIGN_OR_RETURN(uint64_t length, c.Uint(2, "play item length"));
  item.Length = uint16_t(length);
  if (mode == MPLSMode::Summary && item.Length == 0) {
    c.Seek(item.Offset + 2);
    return std::optional<MPLSPlayItem>();
  }
  POMEX_ASSIGN_OR_RETURN(item.ClipName, c.Text(kClipNameSize, "clip name"));
  POMEX_ASSIGN_OR_RETURN(item.CodecID, c.Text(kCodecIDSize, "clip_codec_identifier"));
  POMEX_ASSIGN_OR_RETURN(uint64_t flags, c.Uint(2, "misc_flags_1"));
  item.Flags = uint16_t(flags);
  // The value is dropped, but the read must stay: it advances to the in-time, and a Summary-mode
  // file ending here fails under this field's name.
  POMEX_RETURN_IF_ERROR(c.Text(1, "ref_to_stcid"));
  POMEX_ASSIGN_OR_RETURN(uint64_t in, c.Uint(4, "intime"));
  POMEX_ASSIGN_OR_RETURN(uint64_t out, c.Uint(4, "outtime"));
  item.InTime = uint32_t(in);
  item.OutTime = uint32_t(out);
  if (mode == MPLSMode::Disc) readDiscPlayItemTail(c, item);
  // Passes over whatever was not read, such as the stream table in Summary mode. An item at 68
  // with length 120 puts the next one at 190.
  c.Seek(item.Offset + 2 + item.Length);
  return std::optional<MPLSPlayItem>(std::move(item));
}

void readMarks(mplsCursor& c, MPLSFile& f) {
  const size_t block = f.PlayListMarkStart;
  // The first test must come before the subtraction, which is unsigned and would wrap for a block
  // start beyond the end.
  if (block > c.Size() || c.Size() - block < kMarkBlockMinimum) return;
  c.Seek(block + 4);
  const uint16_t count = uint16_t(*c.Uint(2, "mark count"));
  for (uint16_t m = 0; m < count; ++m) {
    const size_t at = c.Pos();
    // Eight bytes reach through the time field (1 + 1 + 2 + 4), so a last mark cut inside its
    // remaining six bytes is still kept.
    if (at > c.Size() || c.Size() - at < kMarkMinimum) break;
    c.Skip(1);
    MPLSMark mark;
    mark.Type = uint8_t(*c.Uint(1, "mark type"));
    mark.PlayItem = uint16_t(*c.Uint(2, "mark play item"));
    mark.Time = int32_t(uint32_t(*c.Uint(4, "mark time")));
    f.Marks.push_back(mark);
    c.Seek(at + kMPLSMarkSize);
  }
}

}  // namespace

MPLSParse ParseMPLS(std::span<const uint8_t> bytes, MPLSMode mode) {
  MPLSParse out;
  MPLSFile& f = out.File;
  mplsCursor c(bytes, mode);
  if (Status s = readHeader(c, bytes, mode, f); !s) {
    out.Failure = MPLSReadFailure{MPLSPart::Header, 0, s.error()};
    return out;
  }
  c.Seek(f.PlayListStart);
  auto playList = [&]() -> Status {
    POMEX_ASSIGN_OR_RETURN(uint64_t length, c.Uint(4, "playlist length"));
    f.PlayListLength = uint32_t(length);
    // PlayItemCount stays 0 here, so the item loop does not run and the parse succeeds with no
    // items. Disc mode reads the counts whatever the length.
    if (mode == MPLSMode::Summary && f.PlayListLength == 0) return {};
    POMEX_RETURN_IF_ERROR(c.Uint(2, "reserved"));
    POMEX_ASSIGN_OR_RETURN(uint64_t items, c.Uint(2, "nb_play_items"));
    f.PlayItemCount = uint16_t(items);
    POMEX_ASSIGN_OR_RETURN(uint64_t subPaths, c.Uint(2, "nb_sub_paths"));
    f.SubPathCount = uint16_t(subPaths);
    return {};
  };
  if (Status s = playList(); !s) {
    out.Failure = MPLSReadFailure{MPLSPart::PlayList, 0, s.error()};
    return out;
  }
  for (size_t i = 0; i < f.PlayItemCount; ++i) {
    Result<std::optional<MPLSPlayItem>> item = readPlayItem(c, mode);
    if (!item) {
      out.Failure = MPLSReadFailure{MPLSPart::PlayItem, i, item.error()};
      return out;
    }
    // Empty Summary-mode items are dropped here, so a position in PlayItems can be lower than the
    // table index i that a failure reports.
    if (*item) f.PlayItems.push_back(std::move(**item));
  }
  if (mode == MPLSMode::Disc) readMarks(c, f);
  return out;
}

std::string MPLSDamage(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return "the file is empty";
  MPLSParse parsed = ParseMPLS(bytes, MPLSMode::Summary);
  // Every Summary-mode failure is a field the file stops before.
  if (parsed.Failure && parsed.Failure->Part == MPLSPart::Header) return "the file ends early";
  // Tested before the remaining failures, so a file of another type is reported as such even when
  // it also ends early.
  if (parsed.File.FileType.substr(0, 4) != "MPLS") return "it does not begin as a playlist file does";
  if (parsed.Failure) return "the file ends early";
  return "";
}

std::string TrimClipName(std::string_view stored) {
  // The cut comes before the trim, so blanks in front of a NUL go too: "01 " followed by two NULs
  // gives "01".
  return std::string(strings::TrimSpace(stored.substr(0, std::min(stored.find('\0'), stored.size()))));
}

// 0x80000000 | 45000 masks to 45000 ticks, which is 1.0 second.
double MPLSSeconds(uint32_t ticks) { return double(ticks & kMPLSTimeMask) / kMPLSTicksPerSecond; }

}  // namespace pomex::bdinfo

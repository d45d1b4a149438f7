/*
 * Serialises the playlist, clip information and index specs into byte buffers, field by field.
 * Lengths and block positions that are not known in advance are first written as zero and patched
 * once the block behind them is complete, so the order of appends and patches matters. Blocks at
 * fixed positions are reached by zero padding computed from the constants in the header. Text
 * fields of the wrong size throw instead of shifting what follows.
 */
#include "testing/bluray_writers.h"

#include <stdexcept>

namespace pomex::testing {

namespace {

// Adds patching of earlier bytes to the appending base; buf() is there for the 16-bit lengths,
// which BuildMPLS patches by hand.
class bdWriter : public ByteAppender<bdWriter> {
 public:
  Bytes& buf() { return buf_; }
  // A 32-bit length at `at` covering everything after it.
  void PatchLength32(size_t at) {
    // The field's own 4 bytes are not counted: a block from 40 to 58 stores 14. Call it right
    // after the block's last byte, since the length runs to the current end of the buffer.
    const uint64_t n = buf_.size() - at - 4;
    for (size_t i = 0; i < 4; ++i) buf_[at + i] = uint8_t(n >> (8 * (3 - i)));
  }
  void PatchU32(size_t at, uint64_t v) {
    for (size_t i = 0; i < 4; ++i) buf_[at + i] = uint8_t(v >> (8 * (3 - i)));
  }
};

// Neither pads nor cuts, because a text of another size would move every later field.
void fixedText(bdWriter& w, const std::string& s, size_t n) {
  if (s.size() != n) throw std::invalid_argument("bluray writer: field of " + std::to_string(n) + " bytes: " + s);
  w.Text(s);
}

void streamEntry(bdWriter& w, const MPLSStreamSpec& s) {
  // The entry: length 9, type, then the PID where the type puts it, zero-padded.
  Bytes entry(9, 0);
  entry[0] = s.EntryType;
  // Indexes into the entry, which starts after its length byte: the PID lands at +2 of the written
  // bytes for type 1, +3 for type 3 and +4 for types 2 and 4.
  const size_t pidAt = s.EntryType == 3 ? 2 : (s.EntryType == 2 || s.EntryType == 4) ? 3 : 1;
  entry[pidAt] = uint8_t(s.PID >> 8);
  entry[pidAt + 1] = uint8_t(s.PID);
  w.U8(entry.size()).Append(entry);
  // The length counts the coding type too: 4 attribute bytes give 5.
  w.U8(1 + s.Attributes.size()).U8(s.CodingType).Append(s.Attributes);
}

}  // namespace

Bytes BuildMPLS(const MPLSSpec& spec) {
  bdWriter w;
  fixedText(w, spec.TypeIndicator, 8);
  // The position of the playlist block is fixed; the mark position at byte 12 stays zero until the
  // items are written. Text and three words fill 20 bytes, hence the 20 in the padding.
  w.U32(kMPLSPlayListStart).U32(0).U32(0).Zeros(kMPLSAppInfoStart - 20);
  // AppInfoPlayList: length, reserved, playback type, playback count, UO mask, flags.
  const size_t appInfo = w.size();
  w.U32(0).U8(0).U8(1).U16(0).Zeros(8).U16(spec.PlaylistFlags);
  w.PatchLength32(appInfo);
  // Fails at once if a field is added above without moving kMPLSPlayListStart, which the header
  // already holds.
  if (w.size() != kMPLSPlayListStart) throw std::logic_error("bluray writer: AppInfoPlayList size");

  const size_t playList = w.size();
  w.U32(0).U16(0).U16(spec.Items.size()).U16(0);
  for (const MPLSItemSpec& item : spec.Items) {
    const size_t start = w.size();
    w.U16(0);
    fixedText(w, item.Clip, 5);
    w.Text("M2TS");
    // The multi-angle flag shares a byte with the 4-bit connection condition: angles with
    // condition 1 give 0x11.
    const uint8_t multiAngle = item.Angles.empty() ? 0 : 0x10;
    w.U8(0).U8(multiAngle | (item.ConnectionCondition & 0x0F)).U8(0).U32(item.InTime).U32(item.OutTime);
    w.Zeros(8).U8(0).U8(0).U16(0);  // UO mask, random access, still mode, still time
    if (!item.Angles.empty()) {
      // The count includes the first angle, whose clip is the item's own: two entries in Angles
      // give 3.
      w.U8(item.Angles.size() + 1).U8(0);
      for (const std::string& clip : item.Angles) {
        fixedText(w, clip, 5);
        w.Text("M2TS").U8(0);
      }
    }
    const size_t stn = w.size();
    w.U16(0).U16(0);
    // All the counts come before any entry, and a reader assigns entries to kinds by them, so both
    // loops must follow the MPLSKind order.
    for (const auto& kind : item.Streams) w.U8(kind.size());
    w.Zeros(5);
    for (size_t kind = 0; kind < kMPLSKindCount; ++kind) {
      for (const MPLSStreamSpec& s : item.Streams[kind]) {
        streamEntry(w, s);
        if (kind == kMPLSSecondaryAudio) w.Zeros(2);
        if (kind == kMPLSSecondaryVideo) w.Zeros(6);
      }
    }
    // 16-bit lengths that leave out their own 2 bytes; the table lies inside the item, so the
    // item's length covers it.
    const uint64_t stnLength = w.size() - stn - 2;
    w.buf()[stn] = uint8_t(stnLength >> 8);
    w.buf()[stn + 1] = uint8_t(stnLength);
    const uint64_t itemLength = w.size() - start - 2;
    w.buf()[start] = uint8_t(itemLength >> 8);
    w.buf()[start + 1] = uint8_t(itemLength);
  }
  w.PatchLength32(playList);

  const size_t marks = w.size();
  // Only now is the end of the items known, and the marks begin there.
  w.PatchU32(12, marks);
  w.U32(0).U16(spec.Marks.size());
  for (const MPLSMarkSpec& m : spec.Marks) w.U8(0).U8(m.Type).U16(m.PlayItem).U32(m.Time).U16(m.PID).U32(0);
  w.PatchLength32(marks);
  return w.bytes();
}

// Packs two 4-bit codes per byte: format 6, rate 1 and aspect 3 become 0x61 and 0x30, then two
// zero bytes.
MPLSStreamSpec MPLSVideoStream(uint16_t pid, uint8_t codingType, uint8_t format, uint8_t rate, uint8_t aspect) {
  return {1, pid, codingType, Bytes{uint8_t(format << 4 | (rate & 0x0F)), uint8_t(aspect << 4), 0, 0}};
}

MPLSStreamSpec MPLSAudioStream(uint16_t pid, uint8_t codingType, uint8_t presentation, uint8_t rate,
                               const std::string& language) {
  MPLSStreamSpec s{1, pid, codingType, Bytes{uint8_t(presentation << 4 | (rate & 0x0F))}};
  s.Attributes.insert(s.Attributes.end(), language.begin(), language.end());
  return s;
}

MPLSStreamSpec MPLSGraphicsStream(uint16_t pid, const std::string& language, uint8_t codingType) {
  MPLSStreamSpec s{1, pid, codingType, Bytes(language.begin(), language.end())};
  s.Attributes.push_back(0);
  return s;
}

Bytes BuildCLPI(const CLPISpec& spec) {
  bdWriter w;
  fixedText(w, spec.TypeIndicator, 8);
  // Sequence, program, CPI, clip mark and extension starts; only the program info is written.
  w.U32(0).U32(kCLPIProgramInfoStart).U32(0).U32(0).U32(0);
  // The header so far is 28 bytes, so 12 zeros bring the program block to 40.
  w.Zeros(kCLPIProgramInfoStart - w.size());
  const size_t program = w.size();
  w.U32(0).U8(0).U8(1).U32(spec.FirstSourcePacket).U16(spec.ProgramMapPID).U8(spec.Streams.size()).U8(0);
  for (const CLPIStreamSpec& s : spec.Streams) {
    w.U16(s.PID).U8(1 + s.Attributes.size()).U8(s.CodingType).Append(s.Attributes);
  }
  w.PatchLength32(program);
  return w.bytes();
}

Bytes BuildIndexBDMV(const IndexSpec& spec) {
  bdWriter w;
  fixedText(w, spec.TypeIndicator, 8);
  const size_t indexesAt = 8;
  w.U32(0).U32(0).Zeros(24);
  // AppInfoBDMV: length 34, then its fields (all zero here).
  w.U32(34).Zeros(34);
  // The table follows 40 bytes of header and 38 of AppInfoBDMV, so 78 is stored at byte 8.
  w.PatchU32(indexesAt, w.size());
  const size_t indexes = w.size();
  // Index table: first playback and top menu (HDMV, movie objects 0 and 1), then the titles.
  auto hdmvObject = [&](uint16_t object) { w.U8(0x40).Zeros(3).U16(0x4000).U16(object).Zeros(4); };
  w.U32(0);
  hdmvObject(0);
  hdmvObject(1);
  w.U16(spec.Titles.size());
  for (const IndexTitleSpec& t : spec.Titles) {
    if (t.HDMV) {
      hdmvObject(t.MovieObject);
    } else {
      w.U8(0x80).Zeros(3).U16(0x4000);
      fixedText(w, t.BDJObject, 5);
      w.Zeros(1);
    }
  }
  w.PatchLength32(indexes);
  return w.bytes();
}

}  // namespace pomex::testing

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "darodirar/analyser/pes/pts.h"
#include "darodirar/analyser/pes/pts_tracker.h"
#include "testing/mpegts_writer.h"

namespace pomex::darodirar::analyser {
namespace {

// The 5-byte field of v with the given 4-bit prefix and all marker bits set.
std::vector<uint8_t> ptsField(uint64_t v, uint8_t prefix = 0x2) {
  return {static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1), static_cast<uint8_t>(v >> 22),
          static_cast<uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<uint8_t>(v >> 7),
          static_cast<uint8_t>(((v << 1) & 0xFE) | 1)};
}

TEST(PESTimeStamps, ParsePTSAcceptsBothPrefixesAndChecksMarkers) {
  const uint64_t big = (uint64_t{1} << 33) - 1;
  for (uint64_t v : {uint64_t{0}, uint64_t{90000}, uint64_t{0x12345678}, big}) {
    for (uint8_t prefix : {uint8_t{0x2}, uint8_t{0x3}}) {
      const ptsValue got = parsePTS(ptsField(v, prefix));
      EXPECT_TRUE(got.ok) << v;
      EXPECT_EQ(got.value, v);
    }
  }
  struct badCase {
    const char* name;
    size_t byte;
    uint8_t mask;  // xor into the good field
  };
  const badCase bad[] = {{"prefix 0001", 0, 0x30}, {"marker 0", 0, 0x01}, {"marker 2", 2, 0x01}, {"marker 4", 4, 0x01}};
  for (const badCase& c : bad) {
    std::vector<uint8_t> f = ptsField(90000);
    f[c.byte] ^= c.mask;
    EXPECT_FALSE(parsePTS(f).ok) << c.name;
    EXPECT_EQ(parsePTS(f).value, 0u) << c.name;
    // Read as it stands, the field keeps its value.
    EXPECT_EQ(ptsFieldBits(std::span<const uint8_t, 5>(f.data(), 5)), 90000u) << c.name;
  }
  const std::vector<uint8_t> five = ptsField(5);
  EXPECT_FALSE(parsePTS(std::span<const uint8_t>(five).first(4)).ok);
}

TEST(PESTimeStamps, MPEG2HeaderWithPTSAndDTS) {
  const testing::Bytes pes = testing::PesBytes({.stream_id = 0xE0, .pts = 900000, .dts = 896400, .payload = {1, 2, 3}});
  const auto h = parsePESHeader(pes);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->mpeg2);
  EXPECT_EQ(h->streamID, 0xE0);
  ASSERT_TRUE(h->pts && h->dts);
  EXPECT_EQ(*h->pts, 900000u);
  EXPECT_EQ(*h->dts, 896400u);
  EXPECT_EQ(h->flags >> 6, 3);
  ASSERT_EQ(h->payloadOffset + 3, pes.size());
  EXPECT_EQ(pes[h->payloadOffset], 1);

  const testing::Bytes none = testing::PesBytes({.stream_id = 0xC0, .payload = {9}});
  const auto n = parsePESHeader(none);
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->pts);
  EXPECT_EQ(none[n->payloadOffset], 9);
  // A header cut before its optional fields end is not read.
  EXPECT_FALSE(parsePESHeader(std::span<const uint8_t>(pes).first(12)));
}

TEST(PESTimeStamps, FixedFieldsAgreeWithTheFullReading) {
  const testing::PesPacket packets[] = {
      {.stream_id = 0xE0, .pts = 900000, .dts = 896400, .payload = {1, 2, 3}},
      {.stream_id = 0xFD, .pts = 90000, .payload = std::vector<uint8_t>(300, 7)},
      {.stream_id = 0xC0, .payload = {9}},
      {.stream_id = 0xE0, .pts = 1, .unbounded_length = true, .payload = {4, 5}},
  };
  for (const testing::PesPacket& in : packets) {
    const testing::Bytes pes = testing::PesBytes(in);
    const auto full = parsePESHeader(pes);
    ASSERT_TRUE(full) << int(in.stream_id);
    ASSERT_TRUE(hasPESStartCode(pes));
    const pesMPEG2Fixed fixed = readPESMPEG2Fixed(pes);
    EXPECT_EQ(fixed.streamID, full->streamID);
    EXPECT_EQ(fixed.packetLength, full->packetLength);
    EXPECT_EQ(fixed.ptsDTSFlags, full->flags >> 6);
    EXPECT_EQ(kPESMPEG2FixedBytes + fixed.headerDataLength, full->payloadOffset);
  }
  struct startCase {
    std::vector<uint8_t> data;
    bool want;
  };
  const startCase starts[] = {{{0, 0, 1}, true},  {{0, 0, 1, 0xE0}, true}, {{0, 0}, false},
                              {{0, 1, 1}, false}, {{0, 0, 0, 1}, false},   {{}, false}};
  for (const startCase& c : starts) EXPECT_EQ(hasPESStartCode(c.data), c.want) << c.data.size();
}

TEST(PESTimeStamps, MPEG1HeaderForms) {
  auto packet = [](std::vector<uint8_t> header, std::vector<uint8_t> payload) {
    std::vector<uint8_t> out = {0, 0, 1, 0xC0, 0, 0};
    const size_t length = header.size() + payload.size();
    out[4] = static_cast<uint8_t>(length >> 8);
    out[5] = static_cast<uint8_t>(length);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  std::vector<uint8_t> stuffedPTS(kMPEG1MaxStuffing, 0xFF);
  stuffedPTS.insert(stuffedPTS.end(), {0x40, 0x20});  // STD buffer field
  const auto pts = ptsField(3003);
  stuffedPTS.insert(stuffedPTS.end(), pts.begin(), pts.end());
  const auto a = parsePESHeader(packet(stuffedPTS, {7}));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->mpeg2);
  EXPECT_EQ(a->pts, 3003u);
  EXPECT_EQ(a->flags, 0x80);
  EXPECT_EQ(a->payloadOffset, 6 + stuffedPTS.size());

  std::vector<uint8_t> both = ptsField(6006, 0x3);
  const auto dts = ptsField(3003, 0x1);
  both.insert(both.end(), dts.begin(), dts.end());
  const auto b = parsePESHeader(packet(both, {}));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pts, 6006u);
  EXPECT_EQ(b->dts, 3003u);

  const auto c = parsePESHeader(packet({0x0F}, {1, 2}));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->pts);
  EXPECT_EQ(c->flags, 0);
  EXPECT_EQ(c->payloadOffset, 7u);

  // Seventeen stuffing bytes and an unknown marker are not PES headers.
  std::vector<uint8_t> tooMuch(kMPEG1MaxStuffing + 1, 0xFF);
  tooMuch.push_back(0x0F);
  EXPECT_FALSE(parsePESHeader(packet(tooMuch, {})));
  EXPECT_FALSE(parsePESHeader(packet({0x10}, {})));
  // Padding carries no header extension.
  const std::vector<uint8_t> padding = {0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF};
  const auto p = parsePESHeader(padding);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payloadOffset, 6u);
}

// Transport streams read every header in the MPEG-2 form; a bounded packet shorter than its
// header keeps the header and declares no payload.
TEST(PESTimeStamps, TransportFormReadsEveryHeaderAsMPEG2) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pes;
    size_t payloadOffset;
    std::optional<size_t> declared;  // pesDeclaredPayloadBytes
  };
  std::vector<uint8_t> ptsPES = testing::PesBytes({.stream_id = 0xC0, .pts = 3600, .payload = {1, 2, 3, 4}});
  std::vector<uint8_t> unbounded = ptsPES;
  unbounded[4] = unbounded[5] = 0;
  std::vector<uint8_t> shortLength = ptsPES;
  shortLength[4] = 0;
  shortLength[5] = 4;  // shorter than the 3 flag bytes and 5 PTS bytes
  // Padding's id and an MPEG-1 marker byte are read in the MPEG-2 form all the same.
  const std::vector<uint8_t> padding = {0, 0, 1, 0xBE, 0, 5, 0xFF, 0xFF, 0, 7, 7};
  const std::vector<uint8_t> mpeg1Marker = {0, 0, 1, 0xE0, 0, 0, 0x0F, 0x00, 1, 0xAA, 9};
  const Case cases[] = {
      {"bounded", ptsPES, 14, 4},
      {"unbounded", unbounded, 14, std::nullopt},
      {"length shorter than the header", shortLength, 14, 0},
      {"padding id", padding, 9, 2},
      {"MPEG-1 marker", mpeg1Marker, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto h = parsePESHeader(c.pes, pesHeaderForm::mpeg2Only);
    ASSERT_TRUE(h) << c.name;
    EXPECT_TRUE(h->mpeg2) << c.name;
    EXPECT_EQ(h->payloadOffset, c.payloadOffset) << c.name;
    EXPECT_EQ(pesDeclaredPayloadBytes(*h), c.declared) << c.name;
  }
  EXPECT_EQ(parsePESHeader(ptsPES, pesHeaderForm::mpeg2Only)->pts, 3600u);
  // The program-stream reading of the same bytes differs where the forms do.
  EXPECT_FALSE(parsePESHeader(shortLength));
  EXPECT_EQ(parsePESHeader(padding)->payloadOffset, 6u);
  // Cut inside the header: nothing is read in either form.
  EXPECT_FALSE(parsePESHeader(std::span<const uint8_t>(ptsPES).first(8), pesHeaderForm::mpeg2Only));
  EXPECT_FALSE(parsePESHeader(std::span<const uint8_t>(ptsPES).first(13), pesHeaderForm::mpeg2Only));
}

// A reader of a growing buffer asks pesHeaderBytesNeeded until the count is within what it has:
// it then holds the whole header (or what settles a malformed one) and reads what the whole
// packet gives.
TEST(PESTimeStamps, GrowingBuffersReadTheWholeHeader) {
  auto mpeg1 = [](std::vector<uint8_t> header) {
    std::vector<uint8_t> out = {0, 0, 1, 0xC0, 0, static_cast<uint8_t>(header.size() + 2)};
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), {7, 7});
    return out;
  };
  std::vector<uint8_t> stuffed(kMPEG1MaxStuffing, 0xFF);
  stuffed.insert(stuffed.end(), {0x40, 0x20});
  const auto pts = ptsField(3003);
  stuffed.insert(stuffed.end(), pts.begin(), pts.end());
  std::vector<uint8_t> both = ptsField(6006, 0x3);
  const auto dts = ptsField(3003, 0x1);
  both.insert(both.end(), dts.begin(), dts.end());
  struct growCase {
    const char* name;
    std::vector<uint8_t> packet;
    size_t header;  // the bytes the reader ends up holding
    bool ok;
  };
  const growCase cases[] = {
      {"MPEG-2 PTS and DTS", testing::PesBytes({.stream_id = 0xE0, .pts = 900000, .dts = 896400, .payload = {1, 2}}),
       19, true},
      {"MPEG-2 bare", testing::PesBytes({.stream_id = 0xC0, .payload = {9}}), 9, true},
      {"MPEG-1 stuffed PTS", mpeg1(stuffed), 6 + stuffed.size(), true},
      {"MPEG-1 PTS and DTS", mpeg1(both), 16, true},
      {"MPEG-1 bare", mpeg1({0x0F}), 7, true},
      {"MPEG-1 unknown marker", mpeg1({0x10}), 7, false},
      {"MPEG-1 over-stuffed", mpeg1(std::vector<uint8_t>(kMPEG1MaxStuffing + 2, 0xFF)), 6 + kMPEG1MaxStuffing + 1,
       false},
      {"padding", {0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF}, 6, true},
  };
  for (const growCase& c : cases) {
    const std::span<const uint8_t> all(c.packet);
    size_t have = 4;
    for (size_t n = 0; have < all.size() && (n = pesHeaderBytesNeeded(all.first(have))) > have;) {
      have = std::min(n, all.size());
    }
    EXPECT_EQ(have, c.header) << c.name;
    const auto grown = parsePESHeader(all.first(have));
    const auto whole = parsePESHeader(all);
    ASSERT_EQ(grown.has_value(), c.ok) << c.name;
    ASSERT_EQ(whole.has_value(), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(grown->payloadOffset, whole->payloadOffset) << c.name;
    EXPECT_EQ(grown->pts, whole->pts) << c.name;
    EXPECT_EQ(grown->dts, whole->dts) << c.name;
  }
}

// The MPEG-2 PTS is read at its place when the flag is set, even where the header length byte
// leaves it out.
TEST(PESTimeStamps, FlaggedPTSIsReadAtItsPlace) {
  testing::Bytes pes = testing::PesBytes({.stream_id = 0xE0, .pts = 900000, .payload = {1, 2, 3}});
  EXPECT_EQ(pesFlaggedPTS(pes).value, 900000u);
  pes[8] = 0;  // no header bytes declared: the field is now payload, read all the same
  EXPECT_TRUE(pesFlaggedPTS(pes).ok);
  EXPECT_FALSE(parsePESHeader(pes)->pts);
  EXPECT_FALSE(pesFlaggedPTS(std::span<const uint8_t>(pes).first(kPESFlaggedPTSEnd - 1)).ok);
  pes[7] = 0;
  EXPECT_FALSE(pesFlaggedPTS(pes).ok);
}

TEST(PTSTracker, SegmentsWrapsAndDurations) {
  ptsTracker empty;
  EXPECT_FALSE(empty.has());
  EXPECT_EQ(empty.durationTotalTicks(), 0u);
  EXPECT_EQ(ptsDuration(empty), 0);

  ptsTracker t;
  t.add(90000);
  t.add(180000);
  t.add(100000);  // a small step back keeps the end
  EXPECT_EQ(t.last, 180000u);
  EXPECT_EQ(t.resets, 0);
  EXPECT_DOUBLE_EQ(t.duration(), 1.0);
  t.add(0);  // 2 s back exactly: still the same segment
  EXPECT_EQ(t.resets, 0);
  t.add(450000);
  t.add(0 + 1);  // more than 2 s back: a new segment
  EXPECT_EQ(t.resets, 1);
  EXPECT_EQ(t.segmentTotal, 450000u - 90000u);
  EXPECT_EQ(t.lastNonZero, 360000u);
  EXPECT_DOUBLE_EQ(t.durationLastSegment(), 4.0);  // the open segment is empty
  t.add(90001);
  EXPECT_EQ(t.durationTotalTicks(), 360000u + 90000u);
  EXPECT_DOUBLE_EQ(ptsDuration(t), 5.0);
  EXPECT_EQ(t.min, 0u);
  EXPECT_EQ(t.first, 90000u);

  // A wrap of the 33-bit clock starts a new segment; the one before it counts whole.
  ptsTracker w;
  w.add(kPTSWrap - 90000);
  w.add(kPTSWrap - 1);
  w.add(89999);
  EXPECT_EQ(w.resets, 1);
  EXPECT_EQ(w.segmentTotal, 89999u);
  // A break inside a wrapped open segment measures across the wrap.
  ptsTracker v;
  v.add(kPTSWrap - 100);
  v.last = 50;  // an open segment that has crossed the wrap
  v.breakSegment(1000);
  EXPECT_EQ(v.segmentTotal, 150u);
}

TEST(PTSTracker, ForwardJumpsTextModeAndBreaks) {
  ptsTracker whole;
  addPTSMode(whole, 0, true);
  addPTSMode(whole, kPTSForwardBreakTicks, true);  // exactly 30 s: no break
  EXPECT_EQ(whole.resets, 0);
  addPTSMode(whole, 2 * kPTSForwardBreakTicks + 1, true);
  EXPECT_EQ(whole.resets, 1);
  EXPECT_EQ(whole.segmentStart, 2 * kPTSForwardBreakTicks + 1);

  ptsTracker windowed;
  addPTSMode(windowed, 0, false);
  addPTSMode(windowed, 10 * kPTSForwardBreakTicks, false);
  EXPECT_EQ(windowed.resets, 0);

  ptsTracker text;
  addPTSTextMode(text, 900000, true);
  addPTSTextMode(text, 890000, true);  // subtitles may step back a little
  EXPECT_EQ(text.last, 890000u);
  EXPECT_EQ(text.resets, 0);
  addPTSTextMode(text, 900000 + 2 * kPTSForwardBreakTicks, false);
  EXPECT_EQ(text.resets, 0);
  addPTSTextMode(text, 900000 + 5 * kPTSForwardBreakTicks, true);
  EXPECT_EQ(text.resets, 1);

  ptsTracker fresh;
  fresh.breakSegment(42);  // on an empty tracker a break is an add
  EXPECT_TRUE(fresh.ok);
  EXPECT_EQ(fresh.resets, 0);
  EXPECT_EQ(fresh.first, 42u);
}

}  // namespace
}  // namespace pomex::darodirar::analyser

/*
 * Builds small Matroska files in memory, writes them to a temporary directory and checks what the
 * parser and the full analysis report for them. Helper functions return element contents, which
 * the tests wrap in Info, Tracks or Segment elements; Build lays out a file whose later elements
 * lie behind a large Void and are named in a SeekHead. The fixture's Parse opens the written bytes
 * and keeps the open file as shared state, so a test can ask how many bytes were read until the
 * next Parse replaces it. The FLAC cases at the end go through the whole analysis and read its
 * JSON report instead of the parser's result.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/container/matroska/deferred_facts.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/ebml_writer.h"
#include "testing/flac_writer.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;
using testing::EbmlWriter;

constexpr uint64_t kVoid = 0xEC;
// Size of the padding Void: 4 MiB plus 4096 bytes, so an element written after it starts more than
// 4 MiB into the Segment.
constexpr size_t kBeyondHead = (4u << 20) + 4096;

// Each test file starts with this EBML header. Its DocTypeVersion of 4 is what the general section
// later shows as "Version 4".
EbmlWriter header() {
  EbmlWriter w;
  w.Master(kMkvIDEBML, [](EbmlWriter& h) { h.String(0x4282, "matroska").Uint(kMkvIDDocTypeVersion, 4); });
  return w;
}

// Returns only the content of an Info; the caller adds the element around it. Duration counts in
// units of the timestamp scale: 10000 units of 1,000,000 ns are 10 seconds. Leaving it out gives
// the Info that cannot make a Segment usable by itself.
EbmlWriter info(bool duration) {
  EbmlWriter i;
  i.Uint(0x2AD7B1, 1000000);
  if (duration) i.Float(0x4489, 10000.0, 8);
  i.String(0x7BA9, "Built").String(0x5741, "builder 1.0");
  return i;
}

// Content of a Tracks element with one video and one audio track, numbered 1 and 2. The video's
// 40,000,000 ns per frame means 25 frames per second.
EbmlWriter tracks() {
  EbmlWriter t;
  t.Master(kMkvIDTrackEntry, [](EbmlWriter& e) {
    e.Uint(0xD7, 1).Uint(0x73C5, 11).Uint(0x83, 1).String(0x86, "V_VP9").Uint(0x23E383, 40000000);
    e.Master(0xE0, [](EbmlWriter& v) { v.Uint(0xB0, 720).Uint(0xBA, 576); });
  });
  t.Master(kMkvIDTrackEntry, [](EbmlWriter& e) {
    e.Uint(0xD7, 2).Uint(0x73C5, 22).Uint(0x83, 2).String(0x86, "A_OPUS").String(0x22B59C, "ger");
    e.Master(0xE1, [](EbmlWriter& a) { a.Uint(0x9F, 6).Float(0xB5, 48000, 4); });
  });
  return t;
}

// The position is written in 8 bytes whatever its value, so an entry has the same size for
// position 0 as for 1 << 40. Build depends on this to reserve the SeekHead's space before it knows
// any position.
EbmlWriter seek(uint64_t id, uint64_t position) {
  EbmlWriter s;
  s.Master(kMkvIDSeek, [&](EbmlWriter& e) {
    e.Binary(kMkvIDSeekID, testing::EbmlIdBytes(id)).Uint(kMkvIDSeekPosition, position, 8);
  });
  return s;
}

// A Segment whose SeekHead (fixed size) names the children placed behind a padding Void.
struct builtFile {
  Bytes bytes;
  std::string path;
};

class MatroskaParse : public ::testing::Test {
 protected:
  // Writes to the same file name on each call and moves the opened file into the fixture, so
  // BytesRead afterwards covers the latest call only. An outer result without a value is an error;
  // a value with ok false means that no usable Matroska Segment was found.
  Result<matroskaParseOutcome> Parse(const Bytes& bytes, uint64_t budget = kReadWindowLimit) {
    path = dir.WriteFile("f.mkv", std::string(bytes.begin(), bytes.end())).string();
    auto opened = mediaFile::Open(path, Context::Background(), budget);
    EXPECT_TRUE(opened.has_value());
    file = std::move(*opened);
    return parseMatroskaWithOptions(file, static_cast<int64_t>(bytes.size()), {});
  }

  // head children, then a Void to push what follows past the head, then the far children; the
  // SeekHead lists each far child by id.
  static Bytes Build(const EbmlWriter& head_children, const std::vector<std::pair<uint64_t, EbmlWriter>>& far,
                     bool unknown_segment = false, bool seek_past_end = false) {
    // Positions are relative to the Segment's data; the SeekHead has a fixed size.
    const size_t seek_entry = seek(0x1654AE6B, 0).size();
    // Four bytes of element id, one byte of size, then the entries. The sample entry uses the
    // Tracks id, so each far id must also be four bytes long, or the finished SeekHead would not
    // fit the reserved space. With no far elements this is 5 bytes, an empty SeekHead.
    const size_t seek_head = 4 + 1 + seek_entry * far.size();
    EbmlWriter body;
    body.Zeros(seek_head);  // placeholder
    body.Append(head_children.bytes());
    // The size field is fixed at four bytes.
    body.Element(kVoid, Bytes(kBeyondHead, 0), {.width = 4});
    EbmlWriter seeks;
    for (const auto& [id, element] : far) {
      // Taken before the element is appended, so it is the offset of the element's id within the
      // Segment's data. The alternative, 1 TiB, lies far beyond any file built here.
      const uint64_t position = seek_past_end ? (1ull << 40) : body.size();
      seeks.Append(seek(id, position).bytes());
      body.Master(id, element);
    }
    EbmlWriter seek_head_element;
    // A one-byte size must be forced to match the 4 + 1 reserved above. It can express at most 126
    // bytes of entries, which limits how many far elements fit.
    seek_head_element.Master(kMkvIDSeekHead, seeks, {.width = 1});
    Bytes data = body.bytes();
    // Overwrites the zeros in place. Inserting instead would shift the far elements and make the
    // recorded positions wrong.
    std::copy(seek_head_element.bytes().begin(), seek_head_element.bytes().end(), data.begin());
    EbmlWriter file = header();
    file.Master(
        kMkvIDSegment, [&](EbmlWriter& s) { s.Append(data); },
        unknown_segment ? testing::EbmlSizeCoding{.unknown = true} : testing::EbmlSizeCoding{.width = 8});
    return file.bytes();
  }

  static std::string Seed(const Stream& s, std::string_view key) {
    return canonicalSeedValue(s, key).value_or("<none>");
  }

  // Members are destroyed in reverse order, so the open file goes before the directory that holds
  // it.
  testing::TempDir dir;
  std::string path;
  mediaFile file;
};

TEST_F(MatroskaParse, HeadOnlyFile) {
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true)).Master(kMkvIDTracks, tracks());
  auto r = Parse(Build(children, {}));
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->ok);
  const matroskaParseResult& p = r->result;
  EXPECT_EQ(p.general.front().Value, "Version 4");
  EXPECT_DOUBLE_EQ(p.container.DurationSeconds, 10.0);
  ASSERT_EQ(p.tracks.size(), 2u);
  EXPECT_EQ(p.tracks[0].stream.Kind, "Video");
  EXPECT_EQ(Seed(p.tracks[0].stream, "Format"), "VP9");
  EXPECT_EQ(Seed(p.tracks[0].stream, "Width"), "720");
  EXPECT_EQ(Seed(p.tracks[1].stream, "Channels"), "6");
  EXPECT_EQ(p.tracks[1].stream.matroskaDeferredFacts->Value("ChannelLayout"), "L R C Lb Rb LFE");
  // The three-letter "ger" of the track entry is reported as the two-letter code.
  EXPECT_EQ(p.tracks[1].stream.matroskaDeferredFacts->Value("Language"), "de");
  // Counted from zero in the order of the entries, unlike the track number, which is 1 here.
  EXPECT_EQ(p.tracks[0].stream.matroskaDeferredFacts->Value("StreamOrder"), "0");
  EXPECT_GT(p.segmentSize, 0);
}

// None of these inputs is an error: each call returns a value, with ok false. They are an empty
// file, an EBML header with no Segment, and a Segment too poor to use.
TEST_F(MatroskaParse, EmptyAndForeignFiles) {
  auto r = Parse({});
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
  r = Parse(header().bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
  // A Segment with an Info lacking Duration and nothing else is no usable Segment.
  EbmlWriter lone = header();
  lone.Master(kMkvIDSegment, [](EbmlWriter& s) { s.Master(kMkvIDInfo, info(false)); });
  r = Parse(lone.bytes());
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->ok);
}

TEST_F(MatroskaParse, TracksBeyondTheHeadComeFromTheSeekHead) {
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true));
  auto r = Parse(Build(children, {{kMkvIDTracks, tracks()}}));
  ASSERT_TRUE(r.has_value() && r->ok);
  EXPECT_EQ(r->result.tracks.size(), 2u);
  // Must be checked before the next Parse replaces the file. The limit allows less than 1 MiB of
  // reading on top of the head for fetching the Tracks by position.
  EXPECT_LT(file.BytesRead(), uint64_t{kMatroskaHeadBytes} + (1u << 20));

  // A SeekHead pointing past the end is ignored.
  r = Parse(Build(children, {{kMkvIDTracks, tracks()}}, false, true));
  ASSERT_TRUE(r.has_value() && r->ok);
  // The parse is still ok because the Info in the head has a Duration, which is enough without
  // tracks.
  EXPECT_TRUE(r->result.tracks.empty());
}

// The counterpart of the lone Info without Duration: here the Tracks found through the SeekHead
// make the Segment usable. The title from the Info must survive, and the unknown duration stays 0.
TEST_F(MatroskaParse, InfoWithoutDurationKeepsWhatWasFound) {
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(false));
  auto r = Parse(Build(children, {{kMkvIDTracks, tracks()}}));
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->result.tracks.size(), 2u);
  bool title = false;
  for (const Field& f : r->result.general) title = title || (f.Name == "Title" && f.Value == "Built");
  EXPECT_TRUE(title);
  EXPECT_EQ(r->result.container.DurationSeconds, 0);
}

TEST_F(MatroskaParse, ChaptersTagsAndAttachmentsBeyondTheHead) {
  EbmlWriter chapters;
  chapters.Master(0x45B9, [](EbmlWriter& ed) {
    ed.Master(0xB6, [](EbmlWriter& a) { a.Uint(0x91, 0).Master(0x80, [](EbmlWriter& d) { d.String(0x85, "One"); }); });
  });
  EbmlWriter tags;
  tags.Master(0x7373, [](EbmlWriter& t) {
    // Empty targets tie the tag to no track, so its value is expected among the general tags.
    t.Master(0x63C0, [](EbmlWriter&) {});
    t.Master(0x67C8, [](EbmlWriter& s) { s.String(0x45A3, "ENCODER").String(0x4487, "Lavf60.3.100"); });
  });
  EbmlWriter attachments;
  attachments.Master(0x61A7, [](EbmlWriter& f) {
    f.String(0x466E, "cover.png").String(0x4660, "image/png").Uint(0x46AE, 5);
    EbmlWriter png;
    // The smallest image that still has a header: signature, a 13-byte IHDR giving 64 by 48
    // pixels, and an empty IEND. There is no pixel data, and the checksums are zero.
    png.Append(Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}).U32(13).Text("IHDR").U32(64).U32(48);
    png.Append(Bytes{8, 6, 0, 0, 0}).U32(0).U32(0).Text("IEND").U32(0);
    f.Binary(0x465C, png.bytes());
  });
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true)).Master(kMkvIDTracks, tracks());
  auto r = Parse(Build(children, {{kMkvIDChapters, chapters}, {kMkvIDTags, tags}, {kMkvIDAttachments, attachments}}));
  ASSERT_TRUE(r.has_value() && r->ok);
  const matroskaParseResult& p = r->result;
  ASSERT_EQ(p.menus.size(), 1u);
  EXPECT_EQ(p.menus[0].Fields.at(0).Value, "One");
  EXPECT_EQ(p.tags.generalTags.at("ENCODER"), "Lavf60.3.100");
  ASSERT_EQ(p.attachments.size(), 1u);
  EXPECT_TRUE(p.attachments[0].complete);
  EXPECT_EQ(p.attachmentNames, std::vector<std::string>{"cover.png"});
}

// With an unknown size the element has no end of its own. Tracks comes last in the Segment and the
// Segment last in the file, so both run to the end of the file, and the Segment's size has to be
// derived from the file's size.
TEST_F(MatroskaParse, UnknownSizesAndSizesPastTheEnd) {
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true));
  children.Master(kMkvIDTracks, tracks(), {.unknown = true});
  EbmlWriter file = header();
  file.Master(kMkvIDSegment, children, {.unknown = true});
  auto r = Parse(file.bytes());
  ASSERT_TRUE(r.has_value() && r->ok);
  EXPECT_EQ(r->result.tracks.size(), 2u);
  EXPECT_EQ(r->result.segmentSize, static_cast<int64_t>(file.size()) - r->result.segmentOffset);

  // A Tracks element that claims more than the file holds is read as far as it goes.
  Bytes cut = file.bytes();
  EbmlWriter claimed = header();
  EbmlWriter inner;
  inner.Master(kMkvIDInfo, info(true));
  inner.Element(kMkvIDTracks, tracks().bytes(), {.width = 8});
  Bytes b = inner.bytes();
  // Raise the Tracks size far past the end.
  const size_t size_at = inner.size() - tracks().size() - 8;
  // The size field is eight bytes, most significant first, and starts at size_at. Setting its last
  // two bytes to 0xFF makes Tracks claim 65,535 bytes, while the enclosing Segment keeps its true
  // size and the file ends right after the real entries.
  b[size_at + 7] = 0xFF;
  b[size_at + 6] = 0xFF;
  claimed.Master(kMkvIDSegment, [&](EbmlWriter& s) { s.Append(b); });
  r = Parse(claimed.bytes());
  ASSERT_TRUE(r.has_value() && r->ok);
  EXPECT_EQ(r->result.tracks.size(), 2u);
}

TEST_F(MatroskaParse, DamagedSeekHeadKeepsTheHead) {
  EbmlWriter children;
  // A zero byte cannot start an EBML id, since the id's length is given by the first set bit. The
  // Seek entry therefore cannot be decoded, but Info and Tracks follow it directly and must be
  // found without it.
  children.Master(kMkvIDSeekHead, [](EbmlWriter& s) { s.Master(kMkvIDSeek, [](EbmlWriter& e) { e.Zeros(7); }); });
  children.Master(kMkvIDInfo, info(true)).Master(kMkvIDTracks, tracks());
  EbmlWriter file = header();
  file.Master(kMkvIDSegment, children);
  auto r = Parse(file.bytes());
  ASSERT_TRUE(r.has_value() && r->ok);
  EXPECT_EQ(r->result.tracks.size(), 2u);
}

TEST_F(MatroskaParse, AnUnreadableFileIsAReportWithoutStreams) {
  // The explicit length of 6 is needed because the text contains zero bytes, at which a plain C
  // string would end. The EBML id is intact, but the zero after it is no valid size. The analysis
  // still succeeds and names the format.
  path = dir.WriteFile("a.mkv", std::string("\x1A\x45\xDF\xA3\x00\x00", 6)).string();
  auto report = AnalyzeFile(Context::Background(), path);
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  EXPECT_TRUE(report->Streams.empty());
  EXPECT_EQ(canonicalSeedValue(report->General, "Format").value_or(""), "Matroska");
}

TEST_F(MatroskaParse, ACancelledAnalysisStops) {
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true)).Master(kMkvIDTracks, tracks());
  const Bytes bytes = Build(children, {});
  path = dir.WriteFile("c.mkv", std::string(bytes.begin(), bytes.end())).string();
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Opened before the cancellation, so that opening succeeds and the parse is the step that meets
  // the cancelled context. It must return an error, not a value with ok false, which would look
  // like a foreign file.
  auto opened = mediaFile::Open(path, ctx);
  ASSERT_TRUE(opened.has_value());
  cancel();
  auto r = parseMatroskaWithOptions(*opened, static_cast<int64_t>(bytes.size()), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(errors::Is(r.error(), ErrCanceled));
}

// Reading must not grow with the file: 1 GiB and 8 GiB files with the same first elements must
// cost the same number of bytes.
TEST_F(MatroskaParse, LargeFilesReadTheSameBoundedBytes) {
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true)).Master(kMkvIDTracks, tracks());
  // A Cluster of unknown size holding just its timestamp, so nothing in it tells a scan how far
  // the Cluster reaches.
  children.Master(kMkvIDCluster, [](EbmlWriter& c) { c.Uint(0xE7, 0); }, {.unknown = true});
  EbmlWriter head = header();
  head.Master(kMkvIDSegment, children, {.unknown = true});
  std::vector<uint64_t> read;
  for (uintmax_t size : {uintmax_t{1} << 30, uintmax_t{8} << 30}) {
    path = dir.WriteFile("big.mkv", std::string(head.bytes().begin(), head.bytes().end())).string();
    std::filesystem::resize_file(path, size);  // sparse: the rest reads as zeros
    auto opened = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(opened.has_value());
    auto r = parseMatroskaWithOptions(*opened, static_cast<int64_t>(size), {});
    ASSERT_TRUE(r.has_value() && r->ok);
    EXPECT_EQ(r->result.tracks.size(), 2u);
    EXPECT_EQ(r->result.segmentSize, static_cast<int64_t>(size) - r->result.segmentOffset);
    read.push_back(opened->BytesRead());
  }
  EXPECT_EQ(read[0], read[1]);
  // The head, the widened head and the tail (the tags searched for beyond the head); the Cluster
  // scan ends at the zeros behind the empty Cluster, which the head already holds.
  EXPECT_EQ(read[0], uint64_t{kMatroskaWideHeadBytes} + kMatroskaTailBytes);
}

TEST_F(MatroskaParse, HeaderStrippingAndZlibTracks) {
  EbmlWriter t;
  t.Master(kMkvIDTrackEntry, [](EbmlWriter& e) {
    e.Uint(0xD7, 1).Uint(0x83, 2).String(0x86, "A_AC3");
    e.Master(0x6D80, [](EbmlWriter& encodings) {
      encodings.Master(0x6240, [](EbmlWriter& c) {
        // Algorithm 3 is header stripping, and the setting beside it holds the bytes removed from
        // the start of each frame. 0x0B 0x77 is the sync word that begins an AC-3 frame. The
        // second track uses algorithm 0, zlib, which strips no bytes.
        c.Master(0x5034, [](EbmlWriter& z) { z.Uint(0x4254, 3).Binary(0x4255, Bytes{0x0B, 0x77}); });
      });
    });
  });
  t.Master(kMkvIDTrackEntry, [](EbmlWriter& e) {
    e.Uint(0xD7, 2).Uint(0x83, 17).String(0x86, "S_TEXT/UTF8");
    e.Master(0x6D80, [](EbmlWriter& encodings) {
      encodings.Master(0x6240, [](EbmlWriter& c) { c.Master(0x5034, [](EbmlWriter& z) { z.Uint(0x4254, 0); }); });
    });
  });
  EbmlWriter children;
  children.Master(kMkvIDInfo, info(true)).Master(kMkvIDTracks, t);
  EbmlWriter file = header();
  file.Master(kMkvIDSegment, children);
  auto r = Parse(file.bytes());
  ASSERT_TRUE(r.has_value() && r->ok);
  ASSERT_EQ(r->result.tracks.size(), 2u);
  const Stream& ac3 = r->result.tracks[0].stream;
  EXPECT_EQ(ac3.mkvHeaderStripBytes, (Bytes{0x0B, 0x77}));
  const std::vector<Field> want = {
      {"Format", "AC-3"}, {"ID", "1"}, {"Muxing mode", "Header stripping"}, {"Codec ID", "A_AC3"}};
  // Compares the first four fields as a sequence, so the muxing mode's place between ID and Codec
  // ID is checked too. The text track is read at index 2 for the same reason.
  EXPECT_EQ(std::vector<Field>(ac3.Fields.begin(), ac3.Fields.begin() + 4), want);
  const Stream& text = r->result.tracks[1].stream;
  EXPECT_EQ(text.Fields[2].Value, "zlib");
  EXPECT_EQ(text.matroskaDeferredFacts->Value("MuxingMode"), "zlib");
  EXPECT_TRUE(text.mkvHeaderStripBytes.empty());
}

// A video track and a FLAC track in a Segment whose Info gives the duration in milliseconds.
Bytes flacFile(double duration_ms, const testing::FlacStreamInfo& info, bool blocks = true) {
  EbmlWriter tracks;
  tracks.Master(kMkvIDTrackEntry, [](EbmlWriter& e) {
    e.Uint(0xD7, 1).Uint(0x73C5, 11).Uint(0x83, 1).String(0x86, "V_VP9").Uint(0x23E383, 40000000);
    e.Master(0xE0, [](EbmlWriter& v) { v.Uint(0xB0, 320).Uint(0xBA, 240); });
  });
  tracks.Master(kMkvIDTrackEntry, [&](EbmlWriter& e) {
    e.Uint(0xD7, 2).Uint(0x73C5, 22).Uint(0x83, 2).String(0x86, "A_FLAC");
    // The FLAC stream header is stored as the track's codec private data, so the stream's
    // parameters are there even when the file has no blocks.
    e.Binary(0x63A2, testing::FlacStreamHeader(info, "reference libFLAC 1.3.2 20170101"));
    e.Master(0xE1, [&](EbmlWriter& a) { a.Uint(0x9F, info.channels).Float(0xB5, info.sample_rate, 8); });
  });
  EbmlWriter cluster;
  cluster.Uint(0xE7, 0);
  cluster.Element(0xA3, testing::MatroskaBlockPayload(1, 0, 0x80, Bytes(64, 0x11)));
  cluster.Element(0xA3, testing::MatroskaBlockPayload(2, 0, 0x80, Bytes{0xFF, 0xF8, 0x69, 0x08, 0, 0, 0, 0}));
  EbmlWriter file = header();
  file.Master(kMkvIDSegment, [&](EbmlWriter& s) {
    s.Master(kMkvIDInfo, [&](EbmlWriter& i) {
      i.Uint(0x2AD7B1, 1000000).Float(0x4489, duration_ms, 8).String(0x4D80, "builder").String(0x5741, "builder");
    });
    s.Master(kMkvIDTracks, tracks);
    if (blocks) s.Master(kMkvIDCluster, cluster);
    // Room for a minute of media at 100 b/s, below which no audio or video stream runs.
    s.Binary(0xEC, Bytes(2000, 0));
  });
  return file.bytes();
}

// Per track (General first) its JSON members that are texts.
std::vector<std::map<std::string, std::string>> reportTracks(const std::string& path) {
  std::vector<std::map<std::string, std::string>> out;
  auto report = AnalyzeFileWithOptions(Context::Background(), path, {});
  EXPECT_TRUE(report.has_value());
  if (!report) return out;
  auto doc = RenderWithOptions({*report}, "JSON", "");
  EXPECT_TRUE(doc.has_value());
  const nlohmann::json parsed = nlohmann::json::parse(doc.value_or("{}"));
  for (const nlohmann::json& t : parsed["media"]["track"]) {
    std::map<std::string, std::string>& m = out.emplace_back();
    for (auto it = t.begin(); it != t.end(); ++it) {
      if (it->is_string()) m[it.key()] = it->get<std::string>();
    }
  }
  return out;
}

std::string member(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "<none>" : it->second;
}

// A FLAC track's counts come from the Segment's duration; a damaged duration (1.16e77 s) is no
// duration, so it and every count it would give are left out of General, Video and Audio alike,
// with no arithmetic overflow on the way (the sanitizer build stops on one).
TEST(MatroskaFLACCounts, CountsADamagedDurationCannotHoldAreLeftOut) {
  testing::TempDir dir;
  const testing::FlacStreamInfo info;  // 48 kHz, blocks of 4096
  // One minute at 40 ms a frame is 1500 video frames. At 48,000 Hz it is 2,880,000 samples, and
  // divided by 4096 that is 703.125, rounded up to 704 audio frames. When blocks exist, the video
  // count becomes the one counted frame and General follows it, while the audio counts still come
  // from the duration.
  struct Case {
    const char* name;
    double duration_ms;
    bool blocks;
    std::string general_frames, video_frames, audio_frames, audio_samples;
  } cases[] = {
      {"a minute, counted from the duration", 60000, false, "1500", "1500", "704", "2880000"},
      {"a minute, its frames counted", 60000, true, "1", "1", "704", "2880000"},
      {"a damaged duration", 1.16e80, false, "<none>", "<none>", "<none>", "<none>"},
      {"a damaged duration, frames counted", 1.16e80, true, "1", "1", "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = flacFile(c.duration_ms, info, c.blocks);
    const auto tracks = reportTracks(dir.WriteFile("f.mkv", std::string(bytes.begin(), bytes.end())).string());
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(member(tracks[0], "FrameCount"), c.general_frames);
    EXPECT_EQ(member(tracks[1], "FrameCount"), c.video_frames);
    EXPECT_EQ(member(tracks[2], "FrameCount"), c.audio_frames);
    EXPECT_EQ(member(tracks[2], "SamplingCount"), c.audio_samples);
    // Expected in all four cases: the block size comes from the FLAC header, so a damaged duration
    // must not remove it.
    EXPECT_EQ(member(tracks[2], "SamplesPerFrame"), "4096");
    for (size_t t : {0, 2}) {
      EXPECT_EQ(member(tracks[t], "Duration").substr(0, 4), c.duration_ms > 1e70 ? "<non" : "60.0");
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser

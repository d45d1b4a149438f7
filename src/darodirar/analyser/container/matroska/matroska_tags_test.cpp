/*
 * Checks how Matroska tags travel from raw EBML bytes to stream fields. Tag paths are first
 * normalised into field names and values, then parsed tag sets are split into general and
 * per-track results. Those results are applied to streams, and statistics tags are judged against
 * a date before being merged. Hand-built streams stand in for parsed tracks. The maps handed to
 * the apply and completeness functions are keyed by track UID, with key 0 holding the file-wide
 * encoder, so a stream's UniqueID decides which entries reach it.
 */
#include <gtest/gtest.h>

#include "darodirar/analyser/container/matroska/tag_application.h"
#include "darodirar/analyser/container/matroska/tag_names.h"
#include "darodirar/analyser/container/matroska/tag_stats.h"
#include "darodirar/analyser/container/matroska/tags.h"
#include "darodirar/analyser/parser_seams.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "testing/ebml_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::EbmlWriter;

// Builds a stream whose UniqueID seed is the decimal UID that the tag maps are matched against.
// Fields is reassigned after the snapshot so it holds exactly the given list in the given order,
// which the check on Fields[1] relies on.
Stream track(std::string_view kind, uint64_t uid, std::vector<Field> fields,
             std::vector<std::pair<std::string, std::string>> structured = {}) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(std::string(kind));
  for (const Field& f : fields) b.Text(f.Name, f.Value);
  b.DirectStructured("UniqueID", std::to_string(uid));
  for (const auto& [k, v] : structured) b.DirectStructured(k, v);
  Stream s = b.Snapshot(false, false, false, false);
  s.Kind = std::string(kind);
  s.Fields = fields;
  return s;
}

std::string seed(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or("<none>"); }

TEST(MatroskaTagNames, Normalisation) {
  struct Case {
    std::vector<std::string> path;
    std::string value;
    std::vector<std::pair<std::string, std::string>> fields;  // name, value
  };
  // An empty field list means the tag is dropped, as with N/A or stock handler names. The BAD
  // value has an explicit length of 4 and split literals, because a "b" straight after \x1b would
  // be read as another hex digit. Its control byte and its invalid UTF-8 byte each become U+FFFD.
  const std::vector<Case> cases = {
      {{"TITLE"}, "  My Film ", {{"Title", "My Film"}}},
      {{"TITLE"}, "N/A", {}},
      {{"TIMECODE"}, "01:00:00:00", {{"TimeCode_FirstFrame", "01:00:00:00"}, {"TimeCode_Source", "Matroska tags"}}},
      {{"TIMECODE"}, "VideoHandler", {}},
      {{"HANDLER_NAME"}, "SoundHandler", {}},
      {{"HANDLER_NAME"}, "Director's commentary", {{"Title", "Director's commentary"}}},
      {{"SAMPLE", "TITLE"}, "x", {{"Title_More", "x"}}},
      {{"SAMPLE", "PART_NUMBER"}, "1", {}},
      {{"SAMPLE"}, "x", {{"SAMPLE", "x"}}},
      {{"DATE"}, "2021-03-04T05:06:07", {{"Recorded_Date", "2021-03-04 05:06:07"}}},
      {{"CREATION_TIME"}, "2021-03-04 05:06:07", {{"Encoded_Date", "2021-03-04 05:06:07 UTC"}}},
      {{"TITLE", "URL"}, "u", {{"Title/Url", "u"}}},
      {{"COMMENT"}, "c", {{"Comment", "c"}}},
      {{"FPS", "X"}, "1", {{"/X", "1"}}},
      {{"ENCODER"}, "x264", {{"Encoded_Library", "x264"}}},
      {{"BAD"},
       std::string("a\x1b"
                   "b\xFF",
                   4),
       {{"BAD",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"}}},
  };
  for (const Case& c : cases) {
    const auto fields = normalizeMatroskaTag(c.path, c.value);
    // The fatal assertion guards the indexing below: with unequal sizes the loop could read past
    // the end of the shorter list.
    ASSERT_EQ(fields.size(), c.fields.size()) << c.path[0];
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].name, c.fields[i].first);
      EXPECT_EQ(fields[i].value, c.fields[i].second);
    }
  }
  EXPECT_TRUE(matroskaTagSuppressesSubtree({"COMPATIBLE_BRANDS"}, "x"));
  EXPECT_FALSE(matroskaTagSuppressesSubtree({"TITLE"}, "x"));
  // Whether a tag is internal depends on the stream kind as well as the name: ENCODER is internal
  // for Video but not for General. A path is also internal when it ends in a statistics name such
  // as BPS.
  EXPECT_TRUE(matroskaTagIsInternal("ENCODER", "Video"));
  EXPECT_FALSE(matroskaTagIsInternal("ENCODER", "General"));
  EXPECT_TRUE(matroskaTagIsInternal("TITLE/BPS", "General"));
  // A slash becomes an underscore, a leading digit gets an underscore prefix, and a name with no
  // usable characters falls back to "Unknown".
  EXPECT_EQ(darodIrarJSONName("Track/Position"), "Track_Position");
  EXPECT_EQ(darodIrarJSONName("2nd Title"), "_2nd_Title");
  EXPECT_EQ(darodIrarJSONName("\xC3\xA9\xC3\xA9"), "Unknown");
  std::set<std::string> used;
  // The calls share one set, so their order matters. "A-B" takes "AB", so the later "AB" gets the
  // hex of its own bytes as a suffix: A is 41 and B is 42, giving AB_4142.
  EXPECT_EQ(matroskaDynamicJSONName("A-B", &used), "AB");
  EXPECT_EQ(matroskaDynamicJSONName("AB", &used), "AB_4142");
  // With both the plain name and its hex form taken beforehand, the last resort is to append
  // "_Tag".
  used.insert("CD_4344");
  used.insert("CD");
  EXPECT_EQ(matroskaDynamicJSONName("CD", &used), "CD_4344_Tag");
  EXPECT_EQ(matroskaDynamicJSONName("\xC3\xA9", &used), "Unknown_C3A9");
}

TEST(MatroskaTagNames, EncoderPreference) {
  // The higher score wins even when that encoder is the second argument: 16 beats 5. Between two
  // plain names, or against an empty one, the first argument stays.
  EXPECT_EQ(matroskaEncoderScore("x264 - core 164"), 16);
  EXPECT_EQ(matroskaEncoderScore("Lavc60.3.100 libx264"), 5);
  EXPECT_EQ(preferMatroskaEncoder("Lavc60.3.100 libx264", "x264 - core 164"), "x264 - core 164");
  EXPECT_EQ(preferMatroskaEncoder("a", "b"), "a");
  EXPECT_EQ(preferMatroskaEncoder("a", ""), "a");
}

TEST(MatroskaTagSets, SimpleTagTreesAndScopes) {
  EbmlWriter tags;
  tags.Master(0x7373, [](EbmlWriter& t) {
    // An empty 0x63C0 element gives the set general scope. The third set below has no such
    // element, and its tag does not reach generalTags.
    t.Master(0x63C0, [](EbmlWriter&) {});
    t.Master(0x67C8, [](EbmlWriter& s) { s.String(0x45A3, "ENCODER").String(0x4487, "x264 - core 1"); });
    t.Master(0x67C8, [](EbmlWriter& s) { s.String(0x45A3, "ENCODER").String(0x4487, "Lavf"); });
    // A nested 0x67C8 is a child tag whose name is joined to its parent's with a slash, giving
    // TITLE/SORT_WITH.
    t.Master(0x67C8, [](EbmlWriter& s) {
      s.String(0x45A3, "TITLE").String(0x4487, "T");
      s.Master(0x67C8, [](EbmlWriter& n) { n.String(0x45A3, "SORT_WITH").String(0x4487, "S"); });
    });
    // This parent suppresses its subtree, so the child must vanish although it is well formed.
    t.Master(0x67C8, [](EbmlWriter& s) {
      s.String(0x45A3, "COMPATIBLE_BRANDS").String(0x4487, "isom");
      s.Master(0x67C8, [](EbmlWriter& n) { n.String(0x45A3, "HIDDEN").String(0x4487, "h"); });
    });
    t.Master(0x67C8, [](EbmlWriter& s) { s.String(0x45A3, "BLANK").String(0x4487, "   "); });
  });
  tags.Master(0x7373, [](EbmlWriter& t) {
    t.Master(0x63C0, [](EbmlWriter& g) { g.Uint(0x63C5, 5); });
    t.Master(0x67C8, [](EbmlWriter& s) { s.String(0x45A3, "LANGUAGE").String(0x4487, "x").String(0x447A, "und"); });
  });
  tags.Master(0x7373, [](EbmlWriter& t) {
    t.Master(0x67C8, [](EbmlWriter& s) { s.String(0x45A3, "NO_TARGETS").String(0x4487, "x"); });
  });
  const matroskaTagResult r = parseMatroskaTags(tags.bytes(), "");
  // The repeated ENCODER resolves differently per view: the flat map and the encoder under key 0
  // hold the x264 value, although Lavf comes later in the set.
  EXPECT_EQ(r.generalTags.at("ENCODER"), "x264 - core 1");
  EXPECT_EQ(r.encoders.at(0), "x264 - core 1");
  EXPECT_EQ(r.scoped.general.values.at("Encoded_Library").value, "Lavf");  // the set keeps the last
  EXPECT_EQ(r.generalTags.at("TITLE/SORT_WITH"), "S");
  EXPECT_EQ(r.generalTags.count("COMPATIBLE_BRANDS/HIDDEN"), 0u);
  EXPECT_EQ(r.generalTags.count("BLANK"), 0u);
  EXPECT_EQ(r.scoped.general.values.count("BLANK"), 0u);
  EXPECT_EQ(r.languages.count(5), 0u);  // "und" is no tag language
  EXPECT_EQ(r.generalTags.count("NO_TARGETS"), 0u);
}

TEST(MatroskaTagApplication, EncodersAndLanguages) {
  std::vector<Stream> streams = {
      track("Video", 1, {{"Format", "HEVC"}}),
      track("Audio", 2, {{"Format", "AC-3"}}),
      track("Audio", 3, {{"Format", "FLAC"}, {"Channel(s)", "2 channels"}}, {{"BitDepth_Detected", "16"}}),
      track("Audio", 4, {{"Format", "Opus"}, {"Writing library", "old"}}),
      track("Text", 5, {{"Format", "UTF-8"}}),
      track("Audio", 6, {{"Format", "Vorbis"}}, {{"Language", "en"}}),
      track("Audio", 7, {{"Format", "E-AC-3"}}),
  };
  // Pointers are taken only once the vector is complete, since growing it could reallocate and
  // leave them dangling.
  std::vector<Stream*> ptrs;
  for (Stream& s : streams) ptrs.push_back(&s);
  applyMatroskaEncoders(ptrs,
                        {{0, "x265 (build 199)"},
                         {2, "Lavc ac3_fixed"},
                         {3, "Lavc60 flac"},
                         {4, "libopus 1.4"},
                         {5, "Lavf60"},
                         {7, "Lavc60 aac ac3_fixed"}},
                        {{0, "crf=18"}});
  // UID 1 has no encoder of its own, so the video stream takes the file-wide entry under key 0
  // together with its settings. The library name is also rewritten with a dash before the build.
  EXPECT_EQ(seed(streams[0], "Encoded_Library"), "x265 - (build 199)");
  EXPECT_EQ(seed(streams[0], "Encoded_Library_Settings"), "crf=18");
  // An ac3_fixed encoder implies 16 bits for AC-3 only; the E-AC-3 track naming the same encoder
  // gets no bit depth.
  EXPECT_EQ(seed(streams[1], "BitDepth"), "16");
  EXPECT_EQ(seed(streams[6], "BitDepth"), "<none>");
  // For the two-channel FLAC track with a Lavc encoder, layout and positions are filled in and the
  // detected bit depth is removed.
  EXPECT_EQ(seed(streams[2], "ChannelLayout"), "L R");
  EXPECT_EQ(seed(streams[2], "ChannelPositions"), "Front: L R");
  EXPECT_EQ(seed(streams[2], "BitDepth_Detected"), "<none>");
  // An existing "Writing library" field is overwritten in place, not kept or duplicated.
  EXPECT_EQ(streams[3].Fields[1].Value, "libopus 1.4");
  EXPECT_EQ(seed(streams[4], "Encoded_Library"), "<none>");
  // The AAC-named encoder reaches every audio stream still without a library.
  EXPECT_EQ(seed(streams[5], "Encoded_Library"), "Lavc60 aac ac3_fixed");

  // Three-letter codes are shortened (ger to de), a language already on the stream beats the tag,
  // and an undetermined language is ignored even with a region suffix.
  applyMatroskaTagLanguages(ptrs, {{2, "ger"}, {6, "fre"}, {7, "und-US"}});
  EXPECT_EQ(seed(streams[1], "Language"), "de");
  EXPECT_EQ(seed(streams[5], "Language"), "en");
  EXPECT_EQ(seed(streams[6], "Language"), "<none>");
  EXPECT_FALSE(matroskaHasCompleteTagLanguages(ptrs, {}));
  Stream ac3 = track("Audio", 8, {{"Format", "AC-3"}});
  EXPECT_FALSE(matroskaHasCompleteTagEncoders({&ac3}, {}, {}));
  EXPECT_TRUE(matroskaHasCompleteTagEncoders({&ac3}, {{8, "x"}}, {}));
}

TEST(MatroskaTagApplication, GeneralAndTrackTagFields) {
  struct Case {
    std::string segment, tag, want;
  };
  // When one title contains the other, the longer survives whichever side it came from; unrelated
  // titles are joined, so A and B give "A / B".
  for (const Case& c : std::vector<Case>{{"My Film", "My Film (2020)", "My Film (2020)"},
                                         {"My Film (Director's Cut)", "My Film", "My Film (Director's Cut)"},
                                         {"A", "B", "A / B"}}) {
    Stream general = track("General", 0, {}, {{"Title", c.segment}});
    applyMatroskaGeneralTags(&general, {{"Title", c.tag}, {"MY-TAG", "v"}, {"Title_More", "more"}, {"BPS", "1"}});
    EXPECT_EQ(seed(general, "Title"), c.want);
    EXPECT_EQ(seed(general, "Movie"), c.want);
    EXPECT_EQ(seed(general, "Movie_More"), "more");
    std::string extra;
    // The extra entry is a structured node, so it is rendered to JSON text for comparison. The
    // exact match also proves that BPS and Title_More did not leak into it.
    for (const fieldEntry& e : general.canonicalSeed) {
      if (isStructuredMatch(e, "extra") && e.Node) extra = renderStructuredNode(*e.Node);
    }
    EXPECT_EQ(extra, R"({"MYTAG":"v"})");
  }
  std::vector<Stream> streams = {track("Video", 9, {}, {{"Title", "Mine"}}), track("Audio", 0, {})};
  matroskaScopedTags scoped;
  scoped.tracks[9].Add({"TITLE", "Title", "Theirs", 0});
  scoped.tracks[9].Add({"BPS", "BPS", "1000", 0});
  scoped.tracks[9].Add({"ENCODER", "Encoded_Library", "x", 0});
  scoped.tracks[9].Add({"CUSTOM", "CUSTOM", "c", 0});
  applyMatroskaTrackTags({&streams[0], &streams[1]}, scoped);
  // Unlike the general title, a track title already present is kept and not merged. Bit rate and
  // encoder tags are not applied by this step either, so only CUSTOM lands in extra.
  EXPECT_EQ(seed(streams[0], "Title"), "Mine");
  EXPECT_EQ(seed(streams[0], "BitRate"), "<none>");
  EXPECT_EQ(seed(streams[0], "Encoded_Library"), "<none>");
  EXPECT_EQ(seed(streams[1], "extra"), "<none>");
  bool custom = false;
  for (const fieldEntry& e : streams[0].canonicalSeed) {
    custom =
        custom || (isStructuredMatch(e, "extra") && e.Node && renderStructuredNode(*e.Node) == R"({"CUSTOM":"c"})");
  }
  EXPECT_TRUE(custom);
}

TEST(MatroskaTagStats, ParsingTrustAndMerging) {
  const std::map<std::string, std::string> full = {
      {"_STATISTICS_TAGS", "BPS DURATION NUMBER_OF_FRAMES NUMBER_OF_BYTES"},
      {"_STATISTICS_WRITING_APP", "mkvmerge v80"},
      {"_STATISTICS_WRITING_DATE_UTC", "2024-01-02 10:00:00"},
      {"BPS", "12.5"},
      {"DURATION", "00:01:23.456000000"},
      {"NUMBER_OF_FRAMES", "2000"},
      {"NUMBER_OF_BYTES", "123456"}};
  // The statistics are trusted because their writing date is a day later than the date passed in.
  // 12.5 rounds to 13, 00:01:23.456 is 60 + 23.456 = 83.456 seconds, and nine fraction digits give
  // a precision of 9.
  std::optional<matroskaTagStats> r = parseMatroskaTagStats(full, "2024-01-01 10:00:00 UTC");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->trusted);
  EXPECT_TRUE(r->hasWritingDate);
  EXPECT_TRUE(r->expectsDuration);
  EXPECT_EQ(r->bitRate, 13);
  EXPECT_DOUBLE_EQ(r->durationSeconds, 83.456);
  EXPECT_EQ(r->durationPrec, 9);
  EXPECT_EQ(r->frameCount, 2000);
  EXPECT_EQ(r->dataBytes, 123456);

  // Now the statistics predate the given date by a day, so they lose trust and their values move
  // to FromStats extras. The issue text pairs the writing application with each of the two dates.
  r = parseMatroskaTagStats(full, "2024-01-03 10:00:00 UTC");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->trusted);
  std::vector<std::string> keys;
  for (const jsonKV& kv : r->extras) keys.push_back(kv.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Statistics_Tags_Issue", "FromStats_BitRate", "FromStats_Duration",
                                            "FromStats_FrameCount", "FromStats_StreamSize"}));
  EXPECT_EQ(r->extras[0].Val, "mkvmerge v80 2024-01-02 10:00:00 / mkvmerge v80 2024-01-03 10:00:00");

  // An impossible month rejects the whole result, even though the counts and duration are valid.
  auto bad_month = full;
  bad_month["_STATISTICS_WRITING_DATE_UTC"] = "2024-13-02 10:00:00";
  EXPECT_FALSE(parseMatroskaTagStats(bad_month, ""));
  const auto bare = parseMatroskaTagStats({{"DURATION", "00:00:10.5"}}, "");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->bareDuration);
  // The source ID is read as hexadecimal: 00A1 is 10 * 16 + 1 = 161. Text that is not hexadecimal
  // is kept as an extra instead.
  const auto source = parseMatroskaTagStats({{"SOURCE_ID", "00A1"}}, "");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->sourceID, 161);
  EXPECT_EQ(parseMatroskaTagStats({{"SOURCE_ID", "zz"}}, "")->extras.at(0).Key, "SOURCE_ID");
  EXPECT_EQ(parseMatroskaStatisticsDuration("00:01:23").precision, 0);
  EXPECT_FALSE(parseMatroskaStatisticsDuration("1:23").ok);
  // Date parsing accepts a T separator, fractional seconds and an offset, and it checks leap
  // years: 29 February exists in 2024 but not in 2023.
  EXPECT_TRUE(parseMatroskaStatsUTC("2024-02-29T10:00:00.5+01:00"));
  EXPECT_FALSE(parseMatroskaStatsUTC("2023-02-29 10:00:00"));
  // Zero is a real value, whereas empty text gives no value.
  EXPECT_EQ(parseMatroskaTagInt("0"), 0);
  EXPECT_FALSE(parseMatroskaTagInt(""));

  matroskaTagStats a;
  a.hasBitRate = true;
  a.bitRate = 1000;
  a.hasDuration = true;
  a.durationSeconds = 10.5;
  a.durationPrec = 1;
  matroskaTagStats b = a;
  b.bitRate = 2000;
  b.durationPrec = 3;
  // In a plain merge the second argument's values replace those already held.
  mergeMatroskaTagStats(&a, b);
  EXPECT_EQ(a.bitRate, 2000);
  EXPECT_EQ(a.durationPrec, 3);

  matroskaTagStatsMap earlier{{1, *parseMatroskaTagStats(full, "")}};
  matroskaTagStats tail = earlier[1];
  tail.dataBytes = 999999999;
  tail.hasSource = true;
  tail.source = "Blu-ray";
  // A tail merge only fills gaps: the byte count already held stays at 123456 while the missing
  // source is added. UID 2, known only by a bare duration, gains no entry.
  mergeMatroskaTailTagStats(&earlier, {{1, tail}, {2, *bare}});
  EXPECT_EQ(earlier[1].dataBytes, 123456);
  EXPECT_EQ(earlier[1].source, "Blu-ray");
  EXPECT_EQ(earlier.count(2), 0u);

  Stream v = track("Video", 1, {});
  Stream au = track("Audio", 2, {});
  // Completeness needs statistics for both tracks. The map holds UID 1 only, so it fails until the
  // second map supplies UID 2.
  EXPECT_FALSE(matroskaHasCompleteTagStats({&v, &au}, earlier));
  EXPECT_TRUE(matroskaHasCompleteCombinedTagStats({&v, &au}, earlier, {{2, *parseMatroskaTagStats(full, "")}}));
  // An empty stream list counts as incomplete, not as trivially complete.
  EXPECT_FALSE(matroskaHasCompleteTagStats({}, earlier));
}

}  // namespace
}  // namespace pomex::darodirar::analyser

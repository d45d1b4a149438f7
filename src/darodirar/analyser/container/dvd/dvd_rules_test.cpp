/*
 * Checks the rules that turn measured DVD streams, and the tracks a title set declares, into the
 * final fields of a report. The tests build streams by hand, run one rule or a short chain of
 * rules on them in place, then read fields back as strings. The first groups cover durations,
 * audio corrections, field clean-up and the choice of rules by VOB path. The later ones cover
 * sorting, matching declared tracks to measured ones and the totals taken over a title set.
 * Expected values are exact, so a change in rounding or in the order of members shows up as a
 * failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "darodirar/analyser/container/dvd/dvd_corrections.h"
#include "darodirar/analyser/container/dvd/dvd_merge.h"
#include "darodirar/analyser/container/dvd/dvd_normalize.h"
#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"
#include "darodirar/analyser/container/dvd/dvd_values.h"
#include "darodirar/analyser/container/dvd/dvd_vob_pass.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"

namespace pomex::darodirar::analyser {
namespace {

using DVDValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A measured stream as the program-stream parser leaves it: structured values, and an "extra"
// object when members are given.
Stream DVDStream(std::string_view kind, DVDValues values, DVDValues extra = {}) {
  // Both lists are views into the caller's literals, so they must outlive this call; the literals
  // written inside a call expression do. Values go in as text, numbers included, because the rules
  // read and write the fields in that form.
  canonicalStreamBuilder b = newCanonicalStreamBuilder(std::string(kind));
  for (const auto& [key, value] : values) b.Fill(key, value, "", "");
  if (extra.size() > 0) {
    // The members keep the order in which they are given here, which lets a test check whether a
    // rule appends, prepends or moves one.
    structuredNode node{structuredNodeObject, "", {}, {}};
    for (const auto& [key, value] : extra) node.Object.push_back({std::string(key), stringNode(std::string(value))});
    b.StructuredNode("extra", node);
  }
  return b.Snapshot(false, false, false, false);
}

std::string DVDValue(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or("<none>"); }
std::string DVDText(const Stream& s, std::string_view label) {
  return canonicalSeedTextValue(s, label).value_or("<none>");
}

// Returns the keys in stored order and without sorting, so comparing the result with a list checks
// the order as well as the members. A stream without an "extra" object gives an empty list.
std::vector<std::string> DVDExtraKeys(const Stream& s) {
  std::vector<std::string> keys;
  for (const fieldEntry& row : s.canonicalSeed) {
    if (isStructuredMatch(row, "extra") && row.Node) {
      for (const structuredMember& m : row.Node->Object) keys.push_back(m.Key);
    }
  }
  return keys;
}

// ---- payload duration and audio/timing corrections ----

TEST(DVDCorrections, PayloadDuration) {
  struct Case {
    const char* name;
    std::vector<Stream> streams;
    double want;
  };
  // The picture count refines the stated duration when the two are close: 251 / 25 = 10.04 s
  // replaces 10 s, while 300 / 25 = 12 s is too far off and 10 s stays. Audio with no
  // FirstPacketOrder does not stretch the result to its 20 s. Audio alone counts by samples,
  // 480000 / 48000 = 10 s, and text alone gives 0.
  const Case cases[] = {
      {"frame count agrees",
       {DVDStream("Video", {{"Duration", "10000"}, {"FrameCount", "251"}, {"FrameRate", "25"}})},
       10.04},
      {"frame count a second off",
       {DVDStream("Video", {{"Duration", "10000"}, {"FrameCount", "300"}, {"FrameRate", "25"}})},
       10},
      {"audio without a first packet",
       {DVDStream("Video", {{"Duration", "10000"}}), DVDStream("Audio", {{"Format", "AC-3"}, {"Duration", "20000"}})},
       10},
      {"audio samples only",
       {DVDStream("Audio", {{"FirstPacketOrder", "1"}, {"SamplingCount", "480000"}, {"SamplingRate", "48000"}})},
       10},
      {"none", {DVDStream("Text", {{"Duration", "5000"}})}, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dvdPayloadCanonicalDuration(c.streams), c.want) << c.name;
}

// At 25 fps a picture lasts 40 ms, so a lead of 80 ms is exactly two pictures and 40 ms is one.
// The rule acts on the first and leaves the second alone.
TEST(DVDCorrections, TwoFrameAudioLead) {
  auto streams = [](std::string_view lead) {
    return std::vector<Stream>{
        DVDStream("Video", {{"FrameRate", "25"}, {"Delay", "0.5"}, {"FrameCount", "100"}}),
        DVDStream("Audio", {{"Format", "AC-3"}, {"Video_Delay", lead}}),
    };
  };
  std::vector<Stream> moved = streams("-0.080");
  normalizeDVDPayloadDelay(moved);
  // The video start moves back by the lead, 0.5 - 0.080 = 0.42 s, and two pictures are added to
  // the count to cover it. Audio and video then start together, so the relative delay becomes zero
  // in both its value and its display text.
  EXPECT_EQ(DVDValue(moved[0], "Delay"), "0.420000000");
  EXPECT_EQ(DVDText(moved[0], "Delay"), "420 ms");
  EXPECT_EQ(DVDValue(moved[0], "FrameCount"), "102");
  EXPECT_EQ(DVDValue(moved[1], "Video_Delay"), "0.000");
  EXPECT_EQ(DVDText(moved[1], "Delay relative to video"), "0 ms");

  std::vector<Stream> kept = streams("-0.040");
  normalizeDVDPayloadDelay(kept);
  EXPECT_EQ(DVDValue(kept[0], "Delay"), "0.5");
  EXPECT_EQ(DVDValue(kept[0], "FrameCount"), "100");
  EXPECT_EQ(DVDValue(kept[1], "Video_Delay"), "-0.040");
}

// An AC-3 frame holds 1536 samples, or 32 ms at 48 kHz. The rule adds whole frames at the end and
// has to move duration, samples, frame count and size together.
TEST(DVDCorrections, LastAC3Frame) {
  struct Case {
    const char* name;
    std::string_view duration, samples;
    bool onePicture;
    std::string want[4];  // Duration, SamplingCount, FrameCount, StreamSize
  };
  // The start is 156 frames x 1536 = 239616 samples. One more frame gives 4992 + 32 = 5024 ms and
  // 241152 samples, and 384 kb/s x 32 ms / 8 adds 1536 bytes, so size and samples happen to match
  // at this rate. A video of one picture gets two frames. One stray sample, or a duration of a
  // minute, stops the rule.
  const Case cases[] = {
      {"one frame added", "4992", "239616", false, {"5024", "241152", "157", "241152"}},
      {"two with a still", "4992", "239616", true, {"5056", "242688", "158", "242688"}},
      {"samples not whole frames", "4992", "239617", false, {"4992", "239617", "156", "239616"}},
      {"a minute long", "60000", "239616", false, {"60000", "239616", "156", "239616"}},
  };
  for (const Case& c : cases) {
    std::vector<Stream> streams{
        DVDStream("Video", {{"FrameCount", c.onePicture ? "1" : "250"}}),
        DVDStream("Audio", {{"Format", "AC-3"},
                            {"Duration", c.duration},
                            {"SamplingCount", c.samples},
                            {"FrameCount", "156"},
                            {"StreamSize", "239616"},
                            {"BitRate", "384000"}}),
    };
    extendDVDShortAC3Frame(streams);
    const char* keys[] = {"Duration", "SamplingCount", "FrameCount", "StreamSize"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(DVDValue(streams[1], keys[i]), c.want[i]) << c.name << " " << keys[i];
  }
}

// The first audio stream is stretched to the video's two hours when it covers too little of it:
// 300 s is replaced, 800 s is kept. The second audio stream is shorter still, at 1 s, and shows
// that the rule stops at the first.
TEST(DVDCorrections, PrimaryAudioOverLongTitle) {
  auto streams = [](std::string_view audioMs) {
    return std::vector<Stream>{
        DVDStream("Video", {{"Duration", "7200000"}}),
        DVDStream("Audio",
                  {{"Format", "AC-3"},
                   {"Duration", audioMs},
                   {"SamplingCount", "1000"},
                   {"SamplingRate", "48000"},
                   {"BitRate", "384000"},
                   {"FrameCount", "9"}},
                  {{"Source", "VTS_01_1.VOB"}}),
        DVDStream("Audio", {{"Format", "AC-3"}, {"Duration", "1000"}, {"SamplingCount", "999"}}),
    };
  };
  std::vector<Stream> kept = streams("800000");
  expandDVDPrimaryAudioDuration(kept, true);
  EXPECT_EQ(DVDValue(kept[1], "Duration"), "800000");

  std::vector<Stream> expanded = streams("300000");
  expandDVDPrimaryAudioDuration(expanded, true);
  EXPECT_EQ(DVDValue(expanded[1], "Duration"), "7200000");
  EXPECT_EQ(DVDText(expanded[1], "Duration"), "2 h 0 min 0 s");
  // 7200 s x 48000 Hz is 345600000 samples, and 7200 s x 384000 b/s / 8 is the same number of
  // bytes. Both are worked out again from the new duration, while the old frame count no longer
  // fits and is dropped.
  EXPECT_EQ(DVDValue(expanded[1], "SamplingCount"), "345600000");
  EXPECT_EQ(DVDValue(expanded[1], "StreamSize"), "345600000");
  EXPECT_EQ(DVDValue(expanded[1], "Video_Delay"), "0.000");
  EXPECT_EQ(DVDValue(expanded[1], "FrameCount"), "<none>");
  // The two new members follow the Source that was already there. alignDVDHeaderAudioStreams
  // places the same pair before it, so the order differs between the two rules.
  EXPECT_EQ(DVDExtraKeys(expanded[1]), (std::vector<std::string>{"Source", "SamplingCount_Source", "Duration_Source"}));
  EXPECT_EQ(DVDValue(expanded[2], "Duration"), "1000");  // not the primary audio

  // With the flag off, the two source members are not added, even though the audio is as short as
  // in the case above.
  std::vector<Stream> plain = streams("300000");
  expandDVDPrimaryAudioDuration(plain, false);
  EXPECT_EQ(DVDExtraKeys(plain[1]), (std::vector<std::string>{"Source"}));
}

TEST(DVDCorrections, StrayAudioDelays) {
  struct Case {
    std::string_view duration, delay;
    bool kept;
  };
  // For a 30 s stream a delay of 1500 or of 0 is dropped and a delay of 2 stays. At 90 s even 1500
  // stays, so the length of the stream decides before the size of the delay does.
  const Case cases[] = {{"30000", "1500", false}, {"90000", "1500", true}, {"30000", "0", false}, {"30000", "2", true}};
  for (const Case& c : cases) {
    std::vector<Stream> streams{DVDStream(
        "Audio", {{"Duration", c.duration}, {"Delay", c.delay}, {"Delay_Source", "Stream"}, {"Video_Delay", "0.1"}})};
    clearDVDShortAudioTiming(streams);
    EXPECT_EQ(DVDValue(streams[0], "Delay") != "<none>", c.kept) << c.duration << " " << c.delay;
    // The source and the delay relative to the video stand or fall with the delay itself, so no
    // half of the timing is left behind.
    EXPECT_EQ(DVDValue(streams[0], "Delay_Source") != "<none>", c.kept);
    EXPECT_EQ(DVDValue(streams[0], "Video_Delay") != "<none>", c.kept);
  }
  // A short stream with no delay of its own loses its relative delay too, as nothing is there to
  // back it.
  std::vector<Stream> noDelay{DVDStream("Audio", {{"Duration", "1000"}, {"Video_Delay", "0.1"}})};
  clearDVDShortAudioTiming(noDelay);
  EXPECT_EQ(DVDValue(noDelay[0], "Video_Delay"), "<none>");
}

// A title of a single picture takes fixed scan and GOP values and borrows its audio length from
// another stream.
TEST(DVDCorrections, OnePictureTitle) {
  std::vector<Stream> streams{
      DVDStream("Video", {{"FrameCount", "1"}, {"Gop_OpenClosed_FirstFrame", "Open"}}),
      DVDStream("Audio",
                {{"SamplingCount", "1536"}, {"FrameCount", "1"}, {"SamplingRate", "48000"}, {"BitRate", "192000"}},
                {{"Source", "VTS_01_1.VOB"}}),
      DVDStream("Audio", {{"SamplingCount", "4608"}, {"FrameCount", "3"}}),
  };
  // Set on the stream directly because it is a plain member and not a field of the report. The
  // rule turns it into BitRate_Maximum and its display text.
  streams[0].dvdMPEG2MaxBitRate = 9800000;
  alignDVDHeaderAudioStreams(streams);
  EXPECT_EQ(DVDValue(streams[0], "ScanType"), "Interlaced");
  EXPECT_EQ(DVDValue(streams[0], "ScanOrder"), "TFF");
  EXPECT_EQ(DVDValue(streams[0], "Gop_OpenClosed"), "Closed");
  EXPECT_EQ(DVDValue(streams[0], "Gop_OpenClosed_FirstFrame"), "<none>");
  EXPECT_EQ(DVDValue(streams[0], "BitRate_Maximum"), "9800000");
  EXPECT_EQ(DVDText(streams[0], "Maximum bit rate"), "9 800 kb/s");
  // The first audio stream takes the 4608 samples of the second, which is three frames of 1536
  // where it had one. Its own frame count of 1 would contradict that and is removed.
  EXPECT_EQ(DVDValue(streams[1], "SamplingCount"), "4608");
  EXPECT_EQ(DVDValue(streams[1], "FrameCount"), "<none>");
  // 4608 samples at 48 kHz last 96 ms, and 192000 b/s x 0.096 s / 8 = 2304 bytes.
  EXPECT_EQ(DVDValue(streams[1], "StreamSize"), "2304");
  EXPECT_EQ(DVDExtraKeys(streams[1]), (std::vector<std::string>{"SamplingCount_Source", "Duration_Source", "Source"}));
  EXPECT_EQ(DVDValue(streams[2], "FrameCount"), "3");
}

TEST(DVDCorrections, HostileNumbers) {
  // Casting a double that is out of range or NaN to an integer is undefined in C++. The helper
  // clamps to the limits and maps NaN to 0, and ordinary values round toward zero, so -2.9 gives
  // -2.
  EXPECT_EQ(dvdvalues::truncate(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(dvdvalues::truncate(-1e300), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(dvdvalues::truncate(std::nan("")), 0);
  EXPECT_EQ(dvdvalues::truncate(-2.9), -2);

  std::vector<Stream> streams{DVDStream(
      "Audio",
      {{"Format", "AC-3"}, {"Duration", "100"}, {"SamplingCount", "1536"}, {"FrameCount", "9223372036854775807"}})};
  // Each field is extended by itself: 100 + 32 = 132 ms and 1536 + 1536 = 3072 samples still go
  // through although the frame count is already at the largest 64-bit value.
  extendDVDShortAC3Frame(streams);
  EXPECT_EQ(DVDValue(streams[0], "Duration"), "132");
  EXPECT_EQ(DVDValue(streams[0], "SamplingCount"), "3072");
  EXPECT_EQ(DVDValue(streams[0], "FrameCount"), "9223372036854775807");  // would overflow: kept
}

// The path alone picks the rules: a title VOB and a menu VOB are recognised by file name, and the
// folder has to be VIDEO_TS.
TEST(DVDVOBPass, RulesByKind) {
  auto streams = [] {
    return std::vector<Stream>{
        DVDStream(
            "Video",
            {{"Duration", "4000"}, {"FrameCount", "101"}, {"FrameRate", "25"}, {"TimeCode_FirstFrame", "00:00:00:00"}}),
        DVDStream("Text", {{"Format", "RLE"}, {"Duration", "900"}}),
    };
  };
  std::vector<Stream> title = streams();
  ContainerInfo info;
  // Starts at a value that differs from the expected 4.04, so the check shows whether the rules
  // wrote the duration. It is set back to 1 before each later run because info is shared.
  info.DurationSeconds = 1;
  applyDVDVOBRules(dvdVOBKindOf("/d/VIDEO_TS/VTS_01_1.VOB"), title, info);
  // 101 pictures / 25 fps = 4.04 s, taken over the stated 4 s because the two are close.
  EXPECT_DOUBLE_EQ(info.DurationSeconds, 4.04);
  // Title streams are sorted by kind, which puts Text ahead of Video, so the indexes below are
  // swapped against the input.
  EXPECT_EQ(title[0].Kind, "Text");
  EXPECT_EQ(DVDValue(title[0], "Duration"), "<none>");
  // Derived from the time code of the first picture, here 00:00:00:00. A menu VOB loses that time
  // code instead.
  EXPECT_EQ(DVDValue(title[1], "Delay_Original"), "0.000");

  std::vector<Stream> menu = streams();
  info.DurationSeconds = 1;
  applyDVDVOBRules(dvdVOBKindOf("/d/VIDEO_TS/VIDEO_TS.VOB"), menu, info);
  EXPECT_DOUBLE_EQ(info.DurationSeconds, 4.04);
  EXPECT_EQ(menu[0].Kind, "Video");  // not re-sorted
  EXPECT_EQ(DVDValue(menu[0], "TimeCode_FirstFrame"), "<none>");

  // The name is that of a title VOB but the folder is not VIDEO_TS, so the container duration, the
  // order and the sub-picture duration are all left as they were.
  std::vector<Stream> plain = streams();
  info.DurationSeconds = 1;
  applyDVDVOBRules(dvdVOBKindOf("/d/other/VTS_01_1.VOB"), plain, info);
  EXPECT_DOUBLE_EQ(info.DurationSeconds, 1);
  EXPECT_EQ(DVDValue(plain[1], "Duration"), "900");
  EXPECT_FALSE(dvdVOBParseFlag(dvdVOBKind::None));
  // Matching ignores case in both the folder and the file name, and a name ending in _0 counts as
  // a menu VOB.
  EXPECT_TRUE(dvdMenuVOBParseFlag(dvdVOBKindOf("/d/video_ts/vts_02_0.vob")));
}

// ---- VOB normalisation ----

TEST(DVDNormalize, VideoFields) {
  std::vector<Stream> streams{
      DVDStream("Video", {{"Width", "720"},
                          {"Height", "576"},
                          {"DisplayAspectRatio", "1.778"},
                          {"colour_primaries", "BT.470 BG"},
                          {"transfer_characteristics", "Gamma 2.8"},
                          {"Format_Settings_GOP", "N=15"},
                          {"Format_Settings_BVOP", "Yes"}}),
      DVDStream("Video", {{"Height", "480"}, {"FrameRate", "23.976"}, {"ScanOrder", "2:3 Pulldown"}}),
      DVDStream("Video", {{"Height", "480"},
                          {"FrameRate", "29.970"},
                          {"Format_Settings_GOP", "N=15"},
                          {"Format_Settings_BVOP", "No"}}),
      DVDStream("Video", {{"ScanType", "Interlaced"}, {"Format_Settings_PictureStructure", "Frame"}}),
  };
  normalizeDVDVideoFields(streams);
  // Width and height bring the display ratio down to the shape of one pixel: 1.778 x 576 / 720 =
  // 1.422.
  EXPECT_EQ(DVDValue(streams[0], "PixelAspectRatio"), "1.422");
  EXPECT_EQ(DVDValue(streams[0], "Standard"), "PAL");
  EXPECT_EQ(DVDValue(streams[0], "colour_primaries"), "BT.601 PAL");
  EXPECT_EQ(DVDValue(streams[0], "transfer_characteristics"), "BT.470 System B/G");
  // M=3 is filled in when B-pictures are present and the setting gives just N. The third stream
  // has the same N=15 but no B-pictures, so it stays as it is.
  EXPECT_EQ(DVDValue(streams[0], "Format_Settings_GOP"), "M=3, N=15");
  // A height of 480 is not enough for NTSC: at 23.976 fps the standard stays unset, while the next
  // stream, at 29.970, gets it.
  EXPECT_EQ(DVDValue(streams[1], "Standard"), "<none>");
  EXPECT_EQ(DVDValue(streams[2], "Standard"), "NTSC");
  EXPECT_EQ(DVDValue(streams[2], "Format_Settings_GOP"), "N=15");
  // An interlaced stream coded in frame pictures with no stated order falls back to bottom field
  // first.
  EXPECT_EQ(DVDValue(streams[3], "ScanOrder"), "BFF");
  EXPECT_EQ(DVDText(streams[3], "Scan order"), "Bottom Field First");
}

TEST(DVDNormalize, TimeCodeDelay) {
  struct Case {
    DVDValues values;
    std::string original, delay;
  };
  // The hour with 2:3 pulldown comes out one second short, at 3599. Fifteen frames after 00:00:01
  // give 1.501 and not 1.500, since they run at 29.97 and not 30 fps. The third case also moves
  // Delay back by two 40 ms pictures, from 0.5 to 0.42. A dot before the frames is not a valid
  // time code, so the last case changes nothing.
  const Case cases[] = {
      {{{"TimeCode_FirstFrame", "01:00:00:00"}, {"ScanOrder", "2:3 Pulldown"}, {"FrameRate", "23.976"}},
       "3599.000",
       "<none>"},
      {{{"TimeCode_FirstFrame", "00:00:01;15"}, {"FrameRate", "29.970"}}, "1.501", "<none>"},
      {{{"TimeCode_FirstFrame", "00:00:59:00"}, {"FrameRate", "25"}, {"Delay", "0.5"}}, "59.000", "0.420000000"},
      {{{"TimeCode_FirstFrame", "00:00:59.00"}, {"FrameRate", "25"}, {"Delay", "0.5"}}, "<none>", "0.5"},
  };
  for (const Case& c : cases) {
    std::vector<Stream> streams{DVDStream("Video", c.values)};
    normalizeDVDVideoFields(streams);
    EXPECT_EQ(DVDValue(streams[0], "Delay_Original"), c.original);
    EXPECT_EQ(DVDValue(streams[0], "Delay"), c.delay);
  }
}

TEST(DVDNormalize, ShortVideoAndPCMClock) {
  // The two durations sit on either side of the limit: 2999 ms loses its scan fields and 3000 ms
  // keeps them.
  std::vector<Stream> scan{DVDStream("Video", {{"Duration", "2999"}, {"ScanType", "Interlaced"}, {"ScanOrder", "TFF"}}),
                           DVDStream("Video", {{"Duration", "3000"}, {"ScanType", "Interlaced"}})};
  suppressDVDShortVideoScan(scan);
  EXPECT_EQ(DVDValue(scan[0], "ScanType"), "<none>");
  EXPECT_EQ(DVDValue(scan[0], "ScanOrder"), "<none>");
  EXPECT_EQ(DVDValue(scan[1], "ScanType"), "Interlaced");

  std::vector<Stream> pcm{DVDStream("Video", {{"Duration", "9000"}, {"FrameRate", "25"}}),
                          DVDStream("Audio", {{"Format", "AC-3"}, {"Duration", "20000"}}),
                          DVDStream("Audio", {{"Format", "PCM"}, {"Duration", "10000"}})};
  normalizeDVDPCMVideoClock(pcm);
  // The video follows the 10 s PCM stream and not the longer AC-3 one, and ends 7 ms after it.
  // 10.007 s x 25 fps = 250.175, which is cut to 250 pictures.
  EXPECT_EQ(DVDValue(pcm[0], "Duration"), "10007");
  EXPECT_EQ(DVDValue(pcm[0], "FrameCount"), "250");
}

TEST(DVDNormalize, SubpictureDelays) {
  auto rle = [](std::string_view id, std::string_view delay) {
    return DVDStream("Text",
                     {{"ID", id}, {"Format", "RLE"}, {"Duration", "5000"}, {"Delay", delay}, {"Video_Delay", "0.2"}});
  };
  // The second delay is within half a millisecond of the first and counts as the same, so both
  // stay. The third is 0.2 s away and loses both of its delay fields.
  std::vector<Stream> same{rle("189-32", "0.7"), rle("189-33", "0.7005"), rle("189-34", "0.9")};
  cleanupDVDTextStreams(same, false, false);
  EXPECT_EQ(DVDValue(same[0], "Delay"), "0.7");
  EXPECT_EQ(DVDValue(same[1], "Delay"), "0.7005");
  EXPECT_EQ(DVDValue(same[2], "Delay"), "<none>");
  EXPECT_EQ(DVDValue(same[2], "Video_Delay"), "<none>");
  EXPECT_EQ(DVDValue(same[0], "Duration"), "5000");

  // With both flags set and a caption stream present, the rule is stricter: the second sub-picture
  // loses its delay although it equals the first, sub-picture durations go, and the caption loses
  // Duration_End.
  std::vector<Stream> captions{rle("189-32", "0.7"), rle("189-33", "0.7"),
                               DVDStream("Text", {{"Format", "EIA-608"}, {"Duration_End", "9"}})};
  cleanupDVDTextStreams(captions, true, true);
  EXPECT_EQ(DVDValue(captions[0], "Delay"), "0.7");
  EXPECT_EQ(DVDValue(captions[1], "Delay"), "<none>");
  EXPECT_EQ(DVDValue(captions[0], "Duration"), "<none>");
  EXPECT_EQ(DVDValue(captions[2], "Duration_End"), "<none>");
}

TEST(DVDNormalize, ConstantVideoClock) {
  auto streams = [](std::string_view count) {
    return std::vector<Stream>{DVDStream(
        "Video", {{"BitRate_Mode", "CBR"}, {"Duration", "3601500"}, {"FrameRate", "25"}, {"FrameCount", count}})};
  };
  // 3600 s x 25 fps is 90000 pictures. A count one above that is accepted as it stands, and the
  // false result says that nothing was changed.
  std::vector<Stream> offByOne = streams("90001");
  EXPECT_FALSE(normalizeDVDConstantVideoClock(offByOne, 3600));
  EXPECT_EQ(DVDValue(offByOne[0], "FrameCount"), "90001");
  // Fifty pictures too many is beyond that tolerance, so the count is reset to 90000 and the call
  // returns true.
  std::vector<Stream> set = streams("90050");
  EXPECT_TRUE(normalizeDVDConstantVideoClock(set, 3600));
  EXPECT_EQ(DVDValue(set[0], "FrameCount"), "90000");
  // The same stream against 3000 s: its 3601.5 s are too far from the reference, so the reference
  // is not used to correct it.
  std::vector<Stream> far = streams("90050");
  EXPECT_FALSE(normalizeDVDConstantVideoClock(far, 3000));
  std::vector<Stream> variable{DVDStream("Video", {{"BitRate_Mode", "VBR"}, {"Duration", "3600000"}})};
  EXPECT_FALSE(normalizeDVDConstantVideoClock(variable, 3600));
}

TEST(DVDNormalize, VideoBitRateAndSize) {
  auto streams = [](DVDValues audio) {
    return std::vector<Stream>{DVDStream("Video", {{"BitRate_Mode", "VBR"}, {"Duration", "10000"}}),
                               DVDStream("Audio", audio)};
  };
  // 1000000 bytes over ten seconds is 800 kb/s for the whole file. Taking off the overhead and the
  // 192 kb/s of audio leaves 592080 b/s for the video, and that rate over ten seconds is 740100
  // bytes, 74% of the file.
  std::vector<Stream> derived = streams({{"BitRate", "192000"}, {"FirstPacketOrder", "1"}});
  deriveDVDPSVideoBitRateAndSize(derived, 1000000, false, 10);
  // (8 Mb/s x 0.99 - 192 kb/s / 0.99) x 0.99 over ten seconds.
  EXPECT_EQ(DVDValue(derived[0], "BitRate"), "592080");
  EXPECT_EQ(DVDValue(derived[0], "StreamSize"), "740100");
  EXPECT_EQ(DVDText(derived[0], "Stream size"), "723 KiB (74%)");

  // With an audio rate missing, the share left for the video cannot be known, so neither rate nor
  // size is written.
  std::vector<Stream> unknown = streams({{"FirstPacketOrder", "1"}});
  deriveDVDPSVideoBitRateAndSize(unknown, 1000000, false, 10);
  EXPECT_EQ(DVDValue(unknown[0], "BitRate"), "<none>");
  EXPECT_EQ(DVDValue(unknown[0], "StreamSize"), "<none>");

  std::vector<Stream> constant{
      DVDStream("Video", {{"BitRate_Mode", "CBR"}, {"BitRate", "8000000"}, {"colour_primaries", "BT.470 BG"}},
                {{"intra_dc_precision", "8"}})};
  constant[0].dvdMPEG2IntraDCFirst = 10;
  deriveDVDPSVideoBitRateAndSize(constant, 1000000, true, 10);
  EXPECT_EQ(DVDValue(constant[0], "BitRate"), "8000000");
  EXPECT_EQ(DVDValue(constant[0], "BitRate_Maximum"), "8000000");
  EXPECT_EQ(DVDValue(constant[0], "colour_primaries"), "BT.601 PAL");
  // The size comes from the file and not from the stated 8 Mb/s, which would need ten times the
  // bytes: 1000000 x 0.99 x 0.99 = 980100, with no audio to subtract.
  EXPECT_EQ(DVDValue(constant[0], "StreamSize"), "980100");
}

TEST(DVDNormalize, TitleAndMenuVOBs) {
  std::vector<Stream> title{
      DVDStream("Video", {{"ID", "224"}, {"Duration", "10000"}}),
      DVDStream("Menu", {{"ID", "191"}}),
      DVDStream("Text", {{"ID", "189-33"}, {"Format", "RLE"}, {"Duration", "9000"}}),
      DVDStream("Audio", {{"ID", "192"}, {"Format", "MPEG Audio"}, {"Duration", "10000"}}),
      DVDStream("Audio", {{"ID", "189-128"}, {"Format", "AC-3"}, {"Duration", "10000"}}, {{"Source", "x"}, {"k", "v"}}),
  };
  normalizeDVDVOBStreams(title);
  ASSERT_EQ(title.size(), 5u);
  // The order after the call is audio, menu, sub-picture, video. Of the two equally long audio
  // streams, 189-128 comes before 192.
  EXPECT_EQ(DVDValue(title[0], "ID"), "189-128");
  // The AC-3 stream keeps its place number, while the MPEG audio stream after it has the number
  // suppressed.
  EXPECT_FALSE(title[0].canonicalPolicy.SkipStreamOrder);
  EXPECT_EQ(DVDValue(title[0], "StreamOrder"), "0");
  // Source is moved behind the other members, whatever its place was before.
  EXPECT_EQ(DVDExtraKeys(title[0]), (std::vector<std::string>{"k", "Source"}));
  EXPECT_EQ(DVDValue(title[1], "ID"), "192");
  EXPECT_TRUE(title[1].canonicalPolicy.SkipStreamOrder);
  EXPECT_EQ(title[2].Kind, "Menu");
  EXPECT_EQ(DVDValue(title[3], "Duration"), "<none>");
  EXPECT_EQ(title[4].Kind, "Video");
  for (const Stream& s : title) EXPECT_TRUE(s.canonicalPolicy.DVDOrder);

  std::vector<Stream> menu{
      DVDStream("Video",
                {{"TimeCode_FirstFrame", "00:00:00:00"}, {"BitRate_Maximum", "9"}, {"Gop_OpenClosed", "Open"}}),
      DVDStream("Text", {{"Format", "RLE"}, {"Duration", "100"}, {"Delay", "0.1"}}),
  };
  menu[1].canonicalPolicy.SkipStreamOrder = true;
  // The menu rules keep the input order and strip timing and GOP fields. They also clear the
  // suppressed stream order that was set by hand just above.
  normalizeDVDMenuVOBStreams(menu);
  EXPECT_EQ(menu[0].Kind, "Video");
  EXPECT_EQ(DVDValue(menu[0], "TimeCode_FirstFrame"), "<none>");
  EXPECT_EQ(DVDValue(menu[0], "BitRate_Maximum"), "<none>");
  EXPECT_EQ(DVDValue(menu[0], "Gop_OpenClosed"), "<none>");
  EXPECT_EQ(DVDValue(menu[0], "Delay_Original"), "<none>");
  EXPECT_FALSE(menu[1].canonicalPolicy.SkipStreamOrder);
  EXPECT_EQ(DVDValue(menu[1], "Duration"), "<none>");
  EXPECT_EQ(DVDValue(menu[1], "Delay"), "<none>");
}

// ---- declared and measured streams ----

TEST(DVDMerge, SortOrder) {
  std::vector<Stream> streams{
      DVDStream("Text", {{"ID", "189-33"}, {"Format", "RLE"}}),
      DVDStream("Audio", {{"ID", "189-129"}, {"Duration", "5000"}}),
      DVDStream("Text", {{"ID", "189-32"}, {"Format", "RLE"}}),
      DVDStream("Text", {{"ID", "224"}, {"Format", "EIA-608"}}),
      DVDStream("Audio", {{"ID", "189-128"}, {"Duration", "120000"}}),
      DVDStream("Audio", {{"ID", "189-130"}, {"Duration", "5000"}}),
      DVDStream("Audio", {{"ID", "189-127"}, {"Duration", "5000"}}),
  };
  sortDVDPayloadStreams(streams);
  std::vector<std::string> ids;
  for (const Stream& s : streams) ids.push_back(DVDValue(s, "ID"));
  // The 120 s audio stream leads although 189-127 has a lower identifier; the 5 s ones follow by
  // identifier. The caption stream 224 lands behind the first sub-picture, not behind all of them.
  EXPECT_EQ(ids, (std::vector<std::string>{"189-128", "189-127", "189-129", "189-130", "189-32", "224", "189-33"}));
}

TEST(DVDMerge, AudioAttrsFromBackup) {
  // The values follow the member order of the struct, with the stream number last. Inserting a
  // member in dvdAudioAttrs would shift these lists here and in the tests below.
  const std::vector<dvdAudioAttrs> backup{
      {"AC-3", "Audio Coding 3", "", 6, 48000, "English", "en", "Director's comments", 5},
      {"DTS", "", "", 6, 48000, "German", "de", "", 6},
  };
  // An empty primary list takes the backup as a whole. Otherwise the primary decides the count:
  // below, the backup's DTS track is not added to a list of one.
  EXPECT_EQ(mergeDVDAudioAttrs({}, backup).size(), 2u);
  EXPECT_EQ(mergeDVDAudioAttrs({}, backup)[1].Language, "German");

  std::vector<dvdAudioAttrs> primary{{"AC-3", "", "", 0, 0, "", "fr", "", 0}};
  const std::vector<dvdAudioAttrs> merged = mergeDVDAudioAttrs(primary, backup);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].FormatInfo, "Audio Coding 3");
  EXPECT_EQ(merged[0].Channels, 6);
  EXPECT_EQ(merged[0].SampleRate, 48000);
  // Language name and code are taken together, so the primary's "fr" gives way to "en" once its
  // name is found empty. Filling just the gap would pair "English" with "fr".
  EXPECT_EQ(merged[0].Language, "English");
  EXPECT_EQ(merged[0].LanguageCode, "en");
  EXPECT_EQ(merged[0].LanguageMore, "Director's comments");
  // Zero is a real stream number and not a gap, so the backup's 5 does not replace it.
  EXPECT_EQ(merged[0].StreamID, 0);
}

TEST(DVDMerge, DeclaredAudioIndex) {
  const std::vector<dvdAudioAttrs> audio{
      {"AC-3", "", "", 2, 48000, "", "", "", -1}, {"MPEG Audio", "", "", 2, 48000, "", "", "", 0},
      {"DTS", "", "", 6, 48000, "", "", "", 0},   {"PCM", "", "", 2, 48000, "", "", "", 1},
      {"AC-3", "", "", 2, 48000, "", "", "", 1},  {"AAC", "", "", 2, 48000, "", "", "", 2},
  };
  // The identifier gives both format and number: 192 is MPEG audio 0, 189-136 is DTS 0 (0x88),
  // 189-161 is PCM 1 (0xA1) and 189-129 is AC-3 1 (0x81). AC-3 0 finds nothing because a track
  // numbered -1 matches no identifier, and AC-3 2 finds nothing because the track with that number
  // is AAC.
  const std::pair<std::string_view, int> cases[] = {
      {"192", 1},      {"189-136", 2}, {"189-161", 3}, {"189-129", 4}, {"189-128", -1},
      {"189-130", -1}, {"193", -1},    {"189", -1},    {"x", -1},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(dvdDeclaredAudioIndex(id, audio), want) << id;
}

TEST(DVDMerge, DeclaredOverMeasured) {
  std::vector<Stream> measured{
      DVDStream("Menu", {{"ID", "191"}}),
      DVDStream("Text", {{"ID", "189-32"}, {"Format", "RLE"}, {"Duration", "9000"}}),
      DVDStream("Audio", {{"ID", "189-129"}, {"Format", "AC-3"}, {"Duration", "10000"}}),
      DVDStream("Audio", {{"ID", "189-128"}, {"Format", "AC-3"}, {"Duration", "10000"}}),
      DVDStream("Video", {{"ID", "224"}, {"Duration", "10000"}}),
  };
  const std::vector<dvdAudioAttrs> audio{
      {"AC-3", "", "", 6, 48000, "English", "en", "", 0},
      {"AC-3", "", "", 2, 48000, "French", "fr", "Director's comments", 1},
      {"DTS", "Digital Theater Systems", "", 6, 48000, "German", "de", "", 0},
  };
  const std::vector<dvdSubpicAttrs> subs{{"English", "en", "", 0}, {"Spanish", "es", "Large", 1}};

  // The three calls run in this order: measured streams are sorted and given their source, then
  // receive the declared languages, and last the declared tracks with no measured stream are
  // added.
  std::vector<Stream> streams = mergeDVDTitleSetStreams(std::move(measured), "VTS_01_1.VOB");
  overlayDVDDeclaredLanguages(streams, audio, subs);
  streams = mergeDVDDeclaredStreams(std::move(streams), audio, subs, 10, "VTS_01_1.VOB");

  // Five measured streams lose the menu, and the declared DTS track and Spanish sub-picture join
  // them, which makes six.
  ASSERT_EQ(streams.size(), 6u);
  std::vector<std::string> kinds;
  for (const Stream& s : streams) kinds.push_back(s.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"Video", "Audio", "Audio", "Audio", "Text", "Text"}));
  EXPECT_TRUE(streams[0].canonicalPolicy.SkipStreamOrder);
  EXPECT_EQ(DVDValue(streams[1], "ID"), "189-128");
  // Tracks are matched by identifier: 189-129 came first in the measured list but still gets the
  // French entry with number 1.
  EXPECT_EQ(DVDValue(streams[1], "Language"), "en");
  EXPECT_EQ(DVDText(streams[1], "Language"), "English");
  EXPECT_EQ(DVDValue(streams[2], "Language"), "fr");
  EXPECT_EQ(DVDValue(streams[2], "Language_More"), "Director's comments");
  EXPECT_EQ(DVDText(streams[2], "Source"), "VTS_01_1.VOB");
  EXPECT_EQ(DVDExtraKeys(streams[2]), (std::vector<std::string>{"Source"}));

  const Stream& dts = streams[3];
  EXPECT_EQ(DVDText(dts, "ID"), "189 (0xBD)-0 (0x0)");
  EXPECT_EQ(DVDValue(dts, "ID"), "189-0");
  EXPECT_EQ(DVDValue(dts, "Format"), "DTS");
  EXPECT_EQ(DVDValue(dts, "Language"), "de");
  EXPECT_EQ(DVDValue(dts, "Duration"), "10000");
  // An added track has no measured data, so it takes the ten seconds passed in: 10 x 48000 =
  // 480000 samples.
  EXPECT_EQ(DVDValue(dts, "SamplingCount"), "480000");
  EXPECT_EQ(DVDText(dts, "Duration"), "10 s 0 ms");
  EXPECT_EQ(DVDExtraKeys(dts), (std::vector<std::string>{"Source"}));
  EXPECT_TRUE(dts.JSONSkipStreamOrder);

  EXPECT_EQ(DVDValue(streams[4], "ID"), "189-32");
  EXPECT_EQ(DVDValue(streams[4], "Language"), "en");
  EXPECT_EQ(DVDValue(streams[4], "Duration"), "9000");  // a title set keeps sub-picture durations
  // Sub-picture identifiers start at 32 (0x20), so number 1 becomes 33 (0x21).
  EXPECT_EQ(DVDText(streams[5], "ID"), "189 (0xBD)-33 (0x21)");
  EXPECT_EQ(DVDValue(streams[5], "Language"), "es");
  EXPECT_EQ(DVDValue(streams[5], "Language_More"), "Large");
  EXPECT_EQ(DVDValue(streams[5], "BitDepth"), "2");
}

TEST(DVDMerge, OtherKindsLast) {
  std::vector<Stream> streams{DVDStream("Menu", {{"ID", "1"}}), DVDStream("Audio", {{"ID", "189-128"}}),
                              DVDStream("Image", {{"ID", "2"}})};
  const std::vector<dvdSubpicAttrs> subs{{"", "", "", -1}};
  streams = mergeDVDDeclaredStreams(std::move(streams), {}, subs, 0, "");
  ASSERT_EQ(streams.size(), 4u);
  // Kinds other than video, audio and text are kept by this step and go to the end in their input
  // order, Menu before Image.
  EXPECT_EQ(streams[0].Kind, "Audio");
  EXPECT_EQ(streams[1].Kind, "Text");
  EXPECT_EQ(DVDText(streams[1], "ID"), "<none>");  // not enabled: no identifier
  EXPECT_EQ(DVDExtraKeys(streams[1]), std::vector<std::string>{});
  EXPECT_EQ(DVDValue(streams[2], "ID"), "1");
  EXPECT_EQ(DVDValue(streams[3], "ID"), "2");
}

TEST(DVDMerge, TitleSetTiming) {
  // A fresh list for each run, because the streams are moved into the call and changed there.
  auto measured = [] {
    return std::vector<Stream>{
        DVDStream("Video", {{"ID", "224"},
                            {"BitRate_Mode", "VBR"},
                            {"Duration", "10000"},
                            {"FrameCount", "250"},
                            {"FrameRate", "25"}}),
        DVDStream("Audio", {{"ID", "192"},
                            {"Format", "MPEG Audio"},
                            {"Duration", "10000"},
                            {"BitRate", "192000"},
                            {"StreamSize", "240000"},
                            {"FirstPacketOrder", "1"}}),
        DVDStream("Menu", {{"ID", "191"}}),
    };
  };
  const std::vector<dvdAudioAttrs> audio{{"MPEG Audio", "", "", 2, 48000, "English", "en", "", 0}};

  // The whole file at 800 kb/s is a believable DVD rate, so the measured ten seconds are kept over
  // the 12 passed as the chains' duration.
  const dvdTitleSetStreams plausible = finishDVDTitleSetStreams(measured(), 1000000, audio, {}, 10, 12, "VTS_01_1.VOB");
  ASSERT_EQ(plausible.streams.size(), 2u);
  EXPECT_DOUBLE_EQ(plausible.payloadDuration, 10);
  EXPECT_FALSE(plausible.useIFODuration);
  EXPECT_EQ(DVDValue(plausible.streams[0], "BitRate"), "592080");
  EXPECT_EQ(DVDValue(plausible.streams[1], "Language"), "en");
  EXPECT_EQ(plausible.frameCount, "250");
  // 240000 bytes of audio plus the 740100 derived for the video; the menu stream is gone and adds
  // nothing.
  EXPECT_EQ(plausible.streamBytes, 240000 + 740100);

  // 800 Mb/s cannot be a DVD: the chains' own duration stands instead.
  const dvdTitleSetStreams implausible = finishDVDTitleSetStreams(measured(), 1000000000, audio, {}, 10, 3600, "");
  EXPECT_TRUE(implausible.useIFODuration);
  EXPECT_DOUBLE_EQ(implausible.payloadDuration, 3600);
  EXPECT_EQ(DVDText(implausible.streams[0], "Source"), "<none>");
}

TEST(DVDMerge, StreamStats) {
  const std::vector<Stream> streams{
      DVDStream("Video", {{"FrameCount", "10"}, {"StreamSize", "1000"}}),
      DVDStream("Audio", {{"StreamSize", "200"}}),
      DVDStream("Video", {{"FrameCount", "25"}, {"StreamSize", "x"}}),
  };
  const dvdStreamStats stats = dvdJSONStreamStats(streams);
  // The count comes from one video stream and is not a sum, which would be 35. Sizes do add up
  // over all kinds, and the unreadable "x" counts as nothing: 1000 + 200.
  EXPECT_EQ(stats.frameCount, "25");
  EXPECT_EQ(stats.streamSizes, 1200);
  // Audio alone gives an empty count, not "0", so a caller can tell that no pictures were counted.
  EXPECT_EQ(dvdJSONStreamStats({DVDStream("Audio", {{"StreamSize", "5"}})}).frameCount, "");
}

}  // namespace
}  // namespace pomex::darodirar::analyser

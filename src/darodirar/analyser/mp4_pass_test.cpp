// Whole analyses of MP4, M4A and QuickTime files written by ffmpeg, each report checked against
// what ffprobe says of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/entry.h"
#include "darodirar/analyser/format.h"
#include "darodirar/analyser/general.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/mp4_pass.h"
#include "darodirar/analyser/report/report_adapter.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/report/structured_projection.h"
#include "darodirar/analyser/x264_application.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using mp4PassJSON = nlohmann::json;

// Generates short media files with ffmpeg once for the suite, analyses them and holds the reports
// against ffprobe, against the file size or against one another. A second fixture skips the
// parser: it builds movie records by hand and sends them through applyMP4Result and the shared
// finishing, so one rule can be tested with chosen numbers. Both sides read reports through the
// same helpers, which look up a structured value by key or a text line by label and give an empty
// string when there is none.
class Mp4PassFiles : public ::testing::Test {
 protected:
  // The order matters: avc.mp4 comes first because the fast, movie, frag and subtitles files are
  // stream copies of it, and the tests rely on those copies carrying the same samples.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25"};
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=sample_rate=48000"};
    // Two seconds at 25 fps make 50 video frames. The audio language is set because the reports
    // are later expected to show eng as "en".
    Ffmpeg({video[0], video[1], video[2], video[3],  tone[0],           tone[1],        tone[2],        tone[3],
            "-t",     "2",      "-c:v",   "libx264", "-preset",         "ultrafast",    "-c:a",         "aac",
            "-b:a",   "128k",   "-ac",    "2",       "-metadata:s:a:0", "language=eng", Path("avc.mp4")});
    // faststart puts the moov ahead of the mdat, which is what makes this the one file expected to
    // be streamable. Nothing is encoded again, so its media can be compared with avc.mp4 byte for
    // byte.
    Ffmpeg({"-i", Path("avc.mp4"), "-map", "0", "-c", "copy", "-movflags", "faststart", Path("fast.mp4")});
    Ffmpeg({"-i", Path("avc.mp4"), "-map", "0", "-c", "copy", "-f", "mov", Path("movie.mov")});
    // One input tone is mapped twice to get an AC-3 track with six channels and an E-AC-3 track
    // with two. Without the explicit maps ffmpeg would pick a single audio stream. The fractional
    // rate and the 10-bit pixel format feed the checks on FrameRate_Num, FrameRate_Den and
    // BitDepth.
    Ffmpeg({"-f",
            "lavfi",
            "-i",
            "testsrc=size=320x180:rate=24000/1001",
            tone[0],
            tone[1],
            tone[2],
            tone[3],
            "-t",
            "1",
            "-map",
            "0:v",
            "-map",
            "1:a",
            "-map",
            "1:a",
            "-c:v",
            "libx265",
            "-preset",
            "ultrafast",
            "-pix_fmt",
            "yuv420p10le",
            "-x265-params",
            "log-level=error",
            "-color_primaries",
            "bt2020",
            "-color_trc",
            "smpte2084",
            "-colorspace",
            "bt2020nc",
            "-tag:v",
            "hvc1",
            "-c:a:0",
            "ac3",
            "-ac:a:0",
            "6",
            "-c:a:1",
            "eac3",
            "-ac:a:1",
            "2",
            Path("hevc.mp4")});
    Ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "1", "-ac", "2", "-c:a", "alac", Path("alac.m4a")});
    // With empty_moov the movie box describes the tracks but lists no samples; those are described
    // by the fragments, so counts and durations have to come from there.
    Ffmpeg(
        {"-i", Path("avc.mp4"), "-map", "0", "-c", "copy", "-movflags", "frag_keyframe+empty_moov", Path("frag.mp4")});
    Ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1", "-ac", "2", "-c:a", "pcm_s24le",
            "-metadata:s:a:0", "language=eng", Path("pcm.mov")});
    // Two cues with a gap between them; the subtitle check expects exactly two events from this
    // text.
    dir_->WriteFile("cues.srt", "1\n00:00:00,100 --> 00:00:00,500\nOne\n\n2\n00:00:01,000 --> 00:00:01,400\nTwo\n\n");
    // Times are in milliseconds through the 1/1000 time base, so the chapters start at 0 s and 1
    // s. The second title holds a two-byte UTF-8 letter to show that titles come through
    // unchanged.
    dir_->WriteFile("chapters.txt",
                    ";FFMETADATA1\ntitle=Pass fixture\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Opening\n"
                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Caf\xc3\xa9\n");
    // Inputs count from zero, so index 2 is chapters.txt, which supplies both the title and the
    // chapters. The cues become a mov_text track marked deu, the only language besides eng in
    // these files.
    Ffmpeg({"-i",
            Path("avc.mp4"),
            "-i",
            Path("cues.srt"),
            "-i",
            Path("chapters.txt"),
            "-map",
            "0",
            "-map",
            "1",
            "-map_metadata",
            "2",
            "-map_chapters",
            "2",
            "-c:v",
            "copy",
            "-c:a",
            "copy",
            "-c:s",
            "mov_text",
            "-metadata:s:s:0",
            "language=deu",
            Path("subtitles.mp4")});
  }
  // The directory is shared by the tests of the suite, so it is freed here after the last one and
  // not in a per-test TearDown.
  static void TearDownTestSuite() { delete dir_; }
  static std::string Path(std::string_view name) { return dir_->Join(name).string(); }
  // The -y flag lets ffmpeg overwrite without asking, since a prompt would leave the run waiting
  // for input.
  static void Ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }
  // Chapters are requested as well as streams because the Menu checks compare against them.
  static mp4PassJSON Probe(std::string_view name) {
    ProcessResult r;
    testing::RunToolOk(
        {"ffprobe", "-v", "error", "-show_format", "-show_streams", "-show_chapters", "-of", "json", Path(name)}, &r);
    return mp4PassJSON::parse(r.stdout_text);
  }
  static Report Analyse(std::string_view name) {
    auto report = AnalyzeFile(Context::Background(), Path(name));
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed analysis is recorded
    // here and an empty report handed back, so the caller's comparisons fail instead of reading a
    // missing result.
    EXPECT_TRUE(report.has_value()) << name;
    return report ? *report : Report{};
  }

  static testing::TempDir* dir_;
};

testing::TempDir* Mp4PassFiles::dir_ = nullptr;

// The value JSON shows for key, else the stored one.
std::string mp4PassValue(const Stream& s, std::string_view key) {
  // The first row that matches the key decides. An override stored on the row goes before the
  // value projected for the stream's kind, and rows holding a nested node are passed over, so
  // "extra" has to be read another way.
  for (const fieldEntry& row : s.canonicalSeed) {
    if (!isStructuredMatch(row, key) || row.Node) continue;
    if (row.StructuredOverride) return structuredNodeText(*row.StructuredOverride);
    return projectCanonicalStructuredValue(s.Kind, row);
  }
  // A missing key and an empty value look alike to callers; expecting "" therefore means that
  // nothing is shown.
  return {};
}

std::string mp4PassTextLine(const Stream& s, std::string_view label) {
  // Labels can repeat in a stream's text lines; the first one with this label is returned.
  for (const Field& f : s.Fields) {
    if (f.Name == label) return f.Value;
  }
  return {};
}

// ffprobe's numbers are JSON texts; "N/A" and absent read as nullopt.
std::optional<double> mp4PassNumber(const mp4PassJSON& j, const char* key) {
  // ffprobe also writes true JSON numbers, such as width and channels. Those give nullopt here and
  // are read with get<int>() at the call site.
  if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
  try {
    size_t used = 0;
    const std::string text = j[key].get<std::string>();
    const double v = std::stod(text, &used);
    // stod stops at the first character it cannot use, so "12x" would pass as 12 without this
    // check. "N/A" makes it throw and is caught below.
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// "24000/1001" gives about 23.976. "0/0", ffprobe's form for an unknown rate, gives 0 rather than
// a division by zero.
double mp4PassRate(const std::string& ratio) {
  const size_t slash = ratio.find('/');
  const double den = std::stod(ratio.substr(slash + 1));
  return den == 0 ? 0 : std::stod(ratio.substr(0, slash)) / den;
}

// ours within tolerance of theirs (relative, with an absolute floor).
void mp4PassExpectNear(const std::string& ours, std::optional<double> theirs, double relative, double absolute,
                       const std::string& what) {
  // These asserts leave only this helper, not the calling test, which goes on to its next check.
  // They have to come before the comparison, because it dereferences theirs and stod throws on an
  // empty text.
  ASSERT_TRUE(theirs.has_value()) << what;
  ASSERT_FALSE(ours.empty()) << what;
  // The wider of the two tolerances holds: with 0.001 and 2, a rate of 1,000,000 may be off by
  // 1,000, and one of 1,000 by 2. A relative tolerance of 0 leaves the absolute one alone.
  EXPECT_NEAR(std::stod(ours), *theirs, std::max(absolute, *theirs * relative)) << what;
}

// The pointer leads into r.Streams, so the report has to outlive it and its streams must not be
// moved or resized meanwhile.
const Stream* mp4PassStreamByID(const Report& r, int64_t id) {
  for (const Stream& s : r.Streams) {
    if (mp4PassValue(s, "ID") == std::to_string(id)) return &s;
  }
  return nullptr;
}

TEST_F(Mp4PassFiles, ReportsAgreeWithFfprobe) {
  struct Case {
    const char* name;
    const char* format;
    const char* streamable;
  };
  // frag.mp4 is left out because its frame counts need ffprobe to count packets; it has a test of
  // its own.
  const std::vector<Case> cases = {
      {"avc.mp4", "MPEG-4", "No"},    {"fast.mp4", "MPEG-4", "Yes"}, {"movie.mov", "QuickTime", "No"},
      {"hevc.mp4", "MPEG-4", "No"},   {"alac.m4a", "MPEG-4", "No"},  {"subtitles.mp4", "MPEG-4", "No"},
      {"pcm.mov", "QuickTime", "No"},
  };
  const std::map<std::string, std::string> formats = {
      {"h264", "AVC"},  {"hevc", "HEVC"},           {"aac", "AAC"},      {"ac3", "AC-3"}, {"eac3", "E-AC-3"},
      {"alac", "ALAC"}, {"mov_text", "Timed Text"}, {"pcm_s24le", "PCM"}};
  // ffprobe calls the chapter track a data stream, while the report shows it as a Menu. The lookup
  // uses at(), so a stream type outside this table throws and fails the test.
  const std::map<std::string, std::string> kinds = {
      {"video", "Video"}, {"audio", "Audio"}, {"subtitle", "Text"}, {"data", "Menu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Report r = Analyse(c.name);
    const mp4PassJSON probe = Probe(c.name);
    const mp4PassJSON& format = probe["format"];
    EXPECT_EQ(mp4PassValue(r.General, "Format"), c.format);
    EXPECT_EQ(mp4PassValue(r.General, "IsStreamable"), c.streamable);
    // Reports round to a thousandth of a second and ffprobe prints more digits, so 1.5 ms leaves
    // room for the rounding and little else.
    mp4PassExpectNear(mp4PassValue(r.General, "Duration"), mp4PassNumber(format, "duration"), 0, 0.0015,
                      "General duration");
    mp4PassExpectNear(mp4PassValue(r.General, "OverallBitRate"), mp4PassNumber(format, "bit_rate"), 0.001, 2,
                      "overall bit rate");
    EXPECT_EQ(mp4PassValue(r.General, "FileSize"), format["size"].get<std::string>());

    size_t menus = 0;
    for (const Stream& s : r.Streams) menus += s.Kind == "Menu" ? 1 : 0;
    // A file with chapters has two Menus but a single data stream in ffprobe, so the Menus count
    // as one. For subtitles.mp4 that is 5 - 2 + 1 = 4: video, audio, subtitle and data.
    EXPECT_EQ(r.Streams.size() - menus + (menus > 0 ? 1 : 0), probe["streams"].size());
    for (const mp4PassJSON& st : probe["streams"]) {
      const std::string type = st["codec_type"].get<std::string>();
      // ffprobe writes IDs in hex, as in "0x1". Base 16 accepts the prefix, and the number is then
      // compared with the report's decimal ID.
      const int64_t id = std::stoll(st["id"].get<std::string>(), nullptr, 16);
      SCOPED_TRACE(type + " " + std::to_string(id));
      const Stream* s = mp4PassStreamByID(r, id);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->Kind, kinds.at(type));
      const std::string codec = st["codec_name"].get<std::string>();
      // The chapter track's codec is not in the table, so only its kind is checked here.
      if (formats.contains(codec)) {
        EXPECT_EQ(mp4PassValue(*s, "Format"), formats.at(codec));
      }
      // The chapter track has no duration or language to compare; its lines are matched with
      // ffprobe's chapters after this loop.
      if (type == "data") continue;
      mp4PassExpectNear(mp4PassValue(*s, "Duration"), mp4PassNumber(st, "duration"), 0, 0.0015, "duration");
      // "und" means undetermined and is not expected in the report. The fixtures set only eng and
      // deu, which is why whatever is not eng must read "de".
      if (st.contains("tags") && st["tags"].contains("language") && st["tags"]["language"] != "und") {
        EXPECT_EQ(mp4PassValue(*s, "Language"), st["tags"]["language"] == "eng" ? "en" : "de");
      }
      if (type == "video") {
        EXPECT_EQ(mp4PassValue(*s, "Width"), std::to_string(st["width"].get<int>()));
        EXPECT_EQ(mp4PassValue(*s, "Height"), std::to_string(st["height"].get<int>()));
        const std::string rate = st["r_frame_rate"].get<std::string>();
        // Half a thousandth covers rounding to three decimals: 24000/1001 is 23.976024 and the
        // report says 23.976.
        mp4PassExpectNear(mp4PassValue(*s, "FrameRate"), mp4PassRate(rate), 0, 0.0005, "frame rate");
        // Only hevc.mp4 has this rate. The exact fraction must survive next to the rounded value,
        // both as structured numbers and in the text line.
        if (rate == "24000/1001") {
          EXPECT_EQ(mp4PassValue(*s, "FrameRate_Num"), "24000");
          EXPECT_EQ(mp4PassValue(*s, "FrameRate_Den"), "1001");
          EXPECT_EQ(mp4PassTextLine(*s, "Frame rate"), "23.976 (24000/1001) FPS");
        }
        EXPECT_EQ(mp4PassValue(*s, "FrameCount"), st["nb_frames"].get<std::string>());
        // Each file has one video stream, so the General frame count has to equal that stream's.
        EXPECT_EQ(mp4PassValue(r.General, "FrameCount"), st["nb_frames"].get<std::string>());
        mp4PassExpectNear(mp4PassValue(*s, "BitRate"), mp4PassNumber(st, "bit_rate"), 0.001, 1, "video bit rate");
        EXPECT_EQ(mp4PassValue(*s, "BitDepth"), st["pix_fmt"] == "yuv420p10le" ? "10" : "8");
        EXPECT_EQ(mp4PassValue(*s, "FrameRate_Mode"), "CFR");
      } else if (type == "audio") {
        EXPECT_EQ(mp4PassValue(*s, "Channels"), std::to_string(st["channels"].get<int>()));
        EXPECT_EQ(mp4PassValue(*s, "SamplingRate"), st["sample_rate"].get<std::string>());
        mp4PassExpectNear(mp4PassValue(*s, "BitRate"), mp4PassNumber(st, "bit_rate"), 0.001, 1, "audio bit rate");
        if (codec != "alac") {
          EXPECT_EQ(mp4PassValue(*s, "FrameCount"), st["nb_frames"].get<std::string>());
        }
        if (codec == "ac3" || codec == "eac3") {
          EXPECT_EQ(mp4PassValue(*s, "BitRate_Mode"), "CBR");
          // Six blocks of 256 samples make one frame of 1536 in both codecs as ffmpeg writes them.
          EXPECT_EQ(mp4PassValue(*s, "SamplesPerFrame"), "1536");
          // The text-only lines read from the first frame (ffmpeg writes dialnorm -31).
          EXPECT_EQ(mp4PassTextLine(*s, "Dialog Normalization"), "-31 dB");
        }
        if (codec == "aac") {
          EXPECT_EQ(mp4PassValue(*s, "SamplesPerFrame"), "1024");
        }
        if (codec.starts_with("pcm_")) {
          // For pcm_s24le this is 24 bits, and two channels at 48,000 Hz then give a constant
          // 2,304,000 b/s.
          EXPECT_EQ(mp4PassValue(*s, "BitDepth"), std::to_string(st["bits_per_sample"].get<int>()));
          EXPECT_EQ(mp4PassValue(*s, "BitRate_Mode"), "CBR");
        }
      } else if (type == "subtitle") {
        EXPECT_EQ(mp4PassValue(*s, "FrameCount"), st["nb_frames"].get<std::string>());
        // A timed text track may carry empty samples to fill the time between cues, so events are
        // counted apart from frames: the two cues of cues.srt stay two whatever the sample count
        // is.
        EXPECT_EQ(mp4PassValue(*s, "Events_Total"), "2");
        EXPECT_EQ(mp4PassValue(*s, "CodecID"), "tx3g");
      }
    }
    if (!probe["chapters"].empty()) {
      // The chapter track and the chapter list each give a Menu with one line per chapter.
      ASSERT_EQ(menus, 2u);
      for (const Stream& s : r.Streams) {
        if (s.Kind != "Menu") continue;
        for (const mp4PassJSON& ch : probe["chapters"]) {
          // The label is rebuilt from ffprobe's seconds: "1.000000" becomes 1000 ms and then
          // "00:00:01.000", the form in which a Menu names its lines.
          const auto ms = std::llround(*mp4PassNumber(ch, "start_time") * 1000);
          const std::string at =
              Sprintf("%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
          EXPECT_EQ(mp4PassTextLine(s, at), ch["tags"]["title"].get<std::string>()) << at;
        }
      }
    }

    auto text = RenderWithOptions({r}, "TEXT", "");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("General")) << *text;
    // The newline and the padding tie the match to a whole label at the start of a line, so a
    // longer label that merely begins with Format does not satisfy it.
    EXPECT_NE(text->find(std::string("\nFormat                                   : ") + c.format), std::string::npos)
        << *text;
    for (const mp4PassJSON& st : probe["streams"]) {
      if (st["codec_type"] == "video") {
        EXPECT_NE(text->find("\nVideo"), std::string::npos);
      }
      if (st["codec_type"] == "audio") {
        EXPECT_NE(text->find("\nAudio"), std::string::npos);
      }
      if (st["codec_type"] == "subtitle") {
        EXPECT_NE(text->find("\nText"), std::string::npos);
      }
    }
    auto doc = RenderWithOptions({r}, "JSON", "");
    ASSERT_TRUE(doc.has_value());
    // accept() only tests that the text parses as JSON; the values were checked above through the
    // report itself.
    EXPECT_TRUE(mp4PassJSON::accept(*doc));
  }
}

// A file no larger than the x264 scan's window is read once, whatever the box order, the codecs
// and the probes ask for.
TEST_F(Mp4PassFiles, SmallFilesAreReadOnce) {
  for (const char* name :
       {"avc.mp4", "fast.mp4", "movie.mov", "hevc.mp4", "alac.m4a", "subtitles.mp4", "pcm.mov", "frag.mp4"}) {
    SCOPED_TRACE(name);
    const auto size = std::filesystem::file_size(Path(name));
    // The promise of a single read holds only up to this size, so a fixture that grew past the
    // window would make the next checks meaningless. The assert stops the test before that.
    ASSERT_LE(size, kX264ScanWindowBytes);
    analysisStats stats;
    auto r = AnalyzeFileWithOptions(Context::Background(), Path(name), {}, &stats);
    ASSERT_TRUE(r.has_value());
    // Equality catches both errors: a range read twice pushes the count above the size, and a part
    // left unread keeps it below.
    EXPECT_EQ(stats.bytesRead, size);
    EXPECT_FALSE(stats.budgetReached);
  }
}

// A fragmented movie through the whole pass: durations, frame count, bit rates and sizes from
// the runs, as ffprobe counts them.
TEST_F(Mp4PassFiles, FragmentedMovieReport) {
  const Report r = Analyse("frag.mp4");
  const Report plain = Analyse("avc.mp4");
  ProcessResult out;
  // The movie box of a fragmented file gives no frame total, so ffprobe is told to read through
  // the file and count packets, which it reports as nb_read_packets.
  testing::RunToolOk(
      {"ffprobe", "-v", "error", "-count_packets", "-show_format", "-show_streams", "-of", "json", Path("frag.mp4")},
      &out);
  const mp4PassJSON probe = mp4PassJSON::parse(out.stdout_text);
  mp4PassExpectNear(mp4PassValue(r.General, "Duration"), mp4PassNumber(probe["format"], "duration"), 0, 0.0015,
                    "General duration");
  for (const mp4PassJSON& st : probe["streams"]) {
    const Stream* s = mp4PassStreamByID(r, std::stoll(st["id"].get<std::string>(), nullptr, 16));
    ASSERT_NE(s, nullptr);
    SCOPED_TRACE(s->Kind);
    mp4PassExpectNear(mp4PassValue(*s, "Duration"), mp4PassNumber(st, "duration"), 0, 0.0015, "duration");
    EXPECT_EQ(mp4PassValue(*s, "FrameCount"), st["nb_read_packets"].get<std::string>());
    // The same media as in the plain movie, sample for sample.
    const Stream* same = mp4PassStreamByID(plain, std::stoll(st["id"].get<std::string>(), nullptr, 16));
    ASSERT_NE(same, nullptr);
    // frag.mp4 is a stream copy, so the sample bytes summed over its fragments must equal the
    // total from the sample table of avc.mp4.
    EXPECT_EQ(mp4PassValue(*s, "StreamSize"), mp4PassValue(*same, "StreamSize"));
    if (s->Kind == "Video") {
      // The average rate is used here, unlike in the plain files, because it follows from the
      // frames and duration that the runs give.
      mp4PassExpectNear(mp4PassValue(*s, "FrameRate"), mp4PassRate(st["avg_frame_rate"].get<std::string>()), 0, 0.0005,
                        "frame rate");
    }
  }
}

TEST_F(Mp4PassFiles, MoovAtTheEndIsMeasuredFromTheTopLevelBoxes) {
  const Report plain = Analyse("avc.mp4");
  const Report fast = Analyse("fast.mp4");
  // The header is what lies ahead of the media data and the footer what follows it. In avc.mp4 the
  // moov is in the footer; with faststart nothing is left there.
  EXPECT_EQ(mp4PassValue(plain.General, "HeaderSize"), "40");
  EXPECT_NE(mp4PassValue(plain.General, "FooterSize"), "0");
  EXPECT_EQ(mp4PassValue(fast.General, "FooterSize"), "0");
  // Moving the moov changes neither the media nor what is said of it.
  EXPECT_EQ(mp4PassValue(plain.General, "DataSize"), mp4PassValue(fast.General, "DataSize"));
  const int64_t header = std::stoll(mp4PassValue(fast.General, "HeaderSize"));
  // The moov has the same size in both places, so the bytes that made up the plain file's footer
  // must all turn up in the other file's header.
  EXPECT_EQ(header, std::stoll(mp4PassValue(plain.General, "HeaderSize")) +
                        std::stoll(mp4PassValue(plain.General, "FooterSize")));
  EXPECT_EQ(mp4PassValue(plain.General, "OverallBitRate_Mode"), "VBR");
  for (const Report* r : {&plain, &fast}) {
    // Only a variable track makes the whole variable (the copied AAC says it is constant).
    bool variable = false;
    for (const Stream& s : r->Streams) variable = variable || mp4PassValue(s, "BitRate_Mode") == "VBR";
    EXPECT_EQ(mp4PassValue(r->General, "OverallBitRate_Mode"), variable ? "VBR" : "");
    // The General stream size is what the tracks leave of the file.
    int64_t streams = 0;
    // stoll throws on an empty text, so this sum also demands that every track states its size.
    for (const Stream& s : r->Streams) streams += std::stoll(mp4PassValue(s, "StreamSize"));
    EXPECT_EQ(std::stoll(mp4PassValue(r->General, "StreamSize")) + streams,
              std::stoll(mp4PassValue(r->General, "FileSize")));
  }
}

// The moov after a 4 GiB mdat, as a sparse file: the analysis reads the head, the box headers,
// the moov, the x264 scan windows and a few samples, a small part of the file.
TEST_F(Mp4PassFiles, MoovAfterAFourGibibyteMdat) {
  std::ifstream in(Path("avc.mp4"), std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The four-letter type follows a four-byte size, so the box starts four bytes before the match.
  // The last match is taken because avc.mp4 ends with its moov.
  const size_t moovAt = all.rfind("moov") - 4;
  // Box sizes are big-endian, so byte 3 is the lowest one. It is the whole size only because ftyp
  // is shorter than 256 bytes.
  const size_t ftypSize = static_cast<uint8_t>(all[3]);
  // 4 GiB of payload plus a 16-byte header: four bytes of size, four of type and eight of extended
  // size, 4,294,967,312 in all. A 32-bit size field could not hold it.
  constexpr uint64_t kMdat = (uint64_t{4} << 30) + 16;
  // A size of 1 says that a 64-bit size follows the type. The explicit length 8 is needed because
  // the text starts with zero bytes, at which a plain C string would end.
  std::string head = all.substr(0, ftypSize) + std::string("\0\0\0\1mdat", 8);
  // Writes the extended size with its highest byte first, as the box format requires.
  for (int shift = 56; shift >= 0; shift -= 8) head.push_back(static_cast<char>(kMdat >> shift));
  const std::filesystem::path path = dir_->WriteFile("large.mp4", head);
  // Extending the file fills it with zeros up to the end of the mdat, and a file system with
  // sparse files stores next to nothing for them.
  std::filesystem::resize_file(path, ftypSize + kMdat);
  {
    // Append mode puts the moov straight after the mdat. The block closes the stream, so the bytes
    // are on file before the analysis opens it.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << all.substr(moovAt);
  }
  analysisStats stats;
  auto r = AnalyzeFileWithOptions(Context::Background(), path.string(), {}, &stats);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(mp4PassValue(r->General, "Duration"), "2.000");
  // DataSize covers the whole box with its 16-byte header, not just the payload.
  EXPECT_EQ(mp4PassValue(r->General, "DataSize"), std::to_string(kMdat));
  EXPECT_EQ(mp4PassValue(r->General, "IsStreamable"), "No");
  ASSERT_EQ(r->Streams.size(), 2u);
  EXPECT_EQ(mp4PassValue(r->Streams[0], "Format"), "AVC");
  // The start of the file once (the x264 scan's window, holding the samples the probes read), the
  // box headers, the moov, and the scan's tail window (the sparse samples hold no x264 text).
  EXPECT_LE(stats.bytesRead, 2 * kX264ScanWindowBytes + (all.size() - moovAt) + 64) << stats.bytesRead;
}

// Movie records made by hand, run through the pass and the shared finishing as the driver runs
// them after the parser.
class Mp4PassRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    // The x264 settings text stands in the file itself, where the AVC records can find it. Padding
    // brings the file to 1,000 bytes, the size the state is given below.
    const std::string body = "x264 - core 164 - H.264/MPEG-4 AVC codec - options: cabac=1 rc=abr bitrate=5000";
    path = dir.WriteFile("movie.mp4", body + std::string(1000 - body.size(), ' ')).string();
    auto opened = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(opened.has_value());
    // state.file keeps a pointer, so the opened file has to live in the fixture and not in this
    // function.
    file = std::move(*opened);
    state.path = path;
    state.format = std::string(kFormatMPEG4);
    state.statusSize = state.analysisSize = 1000;
    state.file = &file;
    state.general = buildGeneralBaseFields(path, kFormatMPEG4, 1000, "");
  }

  // A track without edits whose media lasts seconds.
  static MP4Track Track(std::string_view kind, std::string_view format, double seconds) {
    MP4Track t;
    t.ID = 1;
    t.Kind = std::string(kind);
    t.Format = std::string(format);
    t.Timescale = 90000;
    t.DurationSeconds = seconds;
    // At 90,000 ticks a second, 10 s give 900,000 ticks; a fraction of a tick is cut off.
    t.mediaDurationTicks = static_cast<uint64_t>(seconds * 90000);
    return t;
  }
  // Builds the values a parser would already have stored on a track, so a test can see whether the
  // pass keeps or replaces them.
  static std::vector<fieldEntry> Seed(std::string_view kind, std::vector<std::pair<std::string, std::string>> values) {
    canonicalStreamBuilder b = newCanonicalStreamBuilder(std::string(kind));
    for (const auto& [k, v] : values) b.Fill(k, v, "", "");
    return b.Snapshot(false, false, false, false).canonicalSeed;
  }

  Report Run(const MP4Info& info) {
    // The pass has to run first, as the finishing steps work on the General stream and the streams
    // it fills. The canonical store is attached last, to the finished copies.
    EXPECT_TRUE(applyMP4Result(state, info).has_value());
    applySharedGeneralFinishing(state.general, state.streams, state.format, state.info, state.analysisSize);
    finalizeCanonicalGeneralFields(&state.general);
    Report r;
    r.Ref = path;
    r.General = state.general;
    r.Streams = state.streams;
    attachCanonicalStore(&r);
    // Rendering is part of each run, so a record that cannot be written as text fails even where
    // the test looks only at structured values.
    EXPECT_TRUE(RenderWithOptions({r}, "TEXT", "").has_value());
    return r;
  }
  Report RunOne(const MP4Track& track, double movieSeconds = 0) {
    MP4Info info;
    // Zero stands for a movie exactly as long as its track, which keeps the movie duration rule
    // out of tests about something else.
    info.Container.DurationSeconds = movieSeconds > 0 ? movieSeconds : track.DurationSeconds;
    info.Tracks = {track};
    return Run(info);
  }

  testing::TempDir dir;
  std::string path;
  mediaFile file;
  analysisState state;
};

TEST_F(Mp4PassRecords, MovieDurationFollowsTracksOnlyPastHalfASecond) {
  // The movie header says 10 s. A track of 10.4 s leaves that standing, while one of 10.6 s is
  // more than half a second longer and sets the duration.
  for (const auto& [extra, expected] : {std::pair<double, const char*>{0.4, "10.000"}, {0.6, "10.600"}}) {
    // SetUp assigns only some members, so the state is emptied first; otherwise streams and facts
    // of the previous case would carry over.
    state = {};
    SetUp();
    const Report r = RunOne(Track("Video", "MPEG-4 Visual", 10 + extra), 10);
    EXPECT_EQ(mp4PassValue(r.General, "Duration"), expected) << extra;
  }
}

TEST_F(Mp4PassRecords, TitlesSkipTheDefaultHandlerNames) {
  struct Case {
    const char* title;
    const char* handler;
    const char* expected;
  };
  // A track title goes before the handler name, and both are trimmed: " Director " loses its
  // blanks, and " SubtitleHandler " is still known as a default name.
  for (const Case& c : std::vector<Case>{{"", "VideoHandler", ""},
                                         {"", "Commentary", "Commentary"},
                                         {" Director ", "SoundHandler", "Director"},
                                         {"", " SubtitleHandler ", ""}}) {
    state = {};
    SetUp();
    MP4Track t = Track("Audio", "ALAC", 5);
    t.trackTitle = c.title;
    t.HandlerName = c.handler;
    const Report r = RunOne(t);
    EXPECT_EQ(mp4PassValue(r.Streams.at(0), "Title"), c.expected) << c.handler;
  }
}

TEST_F(Mp4PassRecords, StoredAACBitRatesGiveWayToMeasuredOnesWhenTheyLookNominal) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  // 163,125 bytes over 10 s measure 130,500 b/s.
  for (const Case& c : std::vector<Case>{{"128000", "128000"}, {"129000", "130500"}, {"", "130500"}}) {
    state = {};
    SetUp();
    MP4Track t = Track("Audio", "AAC LC", 10);
    t.SampleBytes = 163125;
    if (*c.stored != 0) t.canonicalSeed = Seed("Audio", {{"BitRate", c.stored}});
    const Report r = RunOne(t);
    EXPECT_EQ(mp4PassValue(r.Streams.at(0), "BitRate"), c.expected) << c.stored;
    EXPECT_EQ(mp4PassValue(r.Streams.at(0), "SamplesPerFrame"), "1024");
  }
}

TEST_F(Mp4PassRecords, VariableDeltasGiveTheFrameRateRange) {
  MP4Track t = Track("Video", "MPEG-4 Visual", 10);
  // 270 frames over 10 s average 27 fps. The longest delta sets the lowest rate, 90000 / 3750 =
  // 24, and the shortest the highest, 90000 / 3000 = 30.
  t.SampleCount = 270;
  t.SampleBytes = 500000;
  t.VariableDeltas = true;
  t.SampleDelta = 3000;
  t.MinimumSampleDelta = 3000;
  t.MaximumSampleDelta = 3750;
  const Report r = RunOne(t);
  const Stream& v = r.Streams.at(0);
  EXPECT_EQ(mp4PassTextLine(v, "Frame rate mode"), "Variable");
  EXPECT_EQ(mp4PassValue(v, "FrameRate_Minimum"), "24.000");
  EXPECT_EQ(mp4PassValue(v, "FrameRate_Maximum"), "30.000");
  EXPECT_EQ(mp4PassValue(v, "FrameRate"), "27.000");
  EXPECT_EQ(mp4PassValue(v, "FrameCount"), "270");
  EXPECT_EQ(mp4PassValue(r.General, "FrameCount"), "270");
  // No rate from the frame count when the deltas vary: the bytes over the duration.
  EXPECT_EQ(mp4PassValue(v, "BitRate"), "400000");
}

TEST_F(Mp4PassRecords, OpusAndAlternateGroups) {
  MP4Track t = Track("Audio", "Opus", 10);
  t.sampleEntryType = "Opus";
  t.SampleBytes = 100000;
  t.AlternateGroup = 1;
  const Report r = RunOne(t);
  const Stream& a = r.Streams.at(0);
  // Opus counts samples at 48 kHz whatever the track's timescale: 10 s give 480,000, not the
  // 900,000 ticks of this record.
  EXPECT_EQ(mp4PassValue(a, "SamplingCount"), "480000");
  EXPECT_EQ(mp4PassValue(a, "BitRate_Mode"), "VBR");
  EXPECT_EQ(mp4PassValue(a, "Duration_FirstFrame"), "0.001");
  EXPECT_EQ(mp4PassValue(a, "AlternateGroup"), "1");
  EXPECT_EQ(mp4PassValue(a, "Default"), "No");
  EXPECT_EQ(mp4PassValue(r.General, "OverallBitRate_Mode"), "VBR");
}

TEST_F(Mp4PassRecords, BAMTechAudioTakesTheMovieDurationAndItsLastFrame) {
  MP4Track t = Track("Audio", "AAC LC", 9.9);
  t.HandlerName = "BAMTech Audio Handler";
  t.Timescale = 48000;
  t.SampleDelta = 1024;
  t.LastSampleDelta = 512;
  t.SampleCount = 469;
  t.SampleBytes = 160000;
  const Report r = RunOne(t, 10);
  const Stream& a = r.Streams.at(0);
  // The track lasts 9.9 s and the movie 10 s; with this handler name the movie's length is
  // reported for the track.
  EXPECT_EQ(mp4PassValue(a, "Duration"), "10.000");
  EXPECT_EQ(mp4PassValue(a, "Title"), "BAMTech Audio Handler");
  // 512 − 1024 ticks at 48 kHz: −10.67 ms, rounded.
  EXPECT_EQ(mp4PassValue(a, "Duration_LastFrame"), "-0.011");
  EXPECT_EQ(mp4PassValue(a, "FrameCount"), "469");
}

TEST_F(Mp4PassRecords, X264TargetBitRateWinsOnlyWhenClose) {
  struct Case {
    uint64_t bytes;  // 250 frames at 25 fps: bytes × 0.8 b/s
    const char* bitRate;
    const char* nominal;
  };
  // bitrate=5000 in the settings means 5,000,000 b/s. The first size measures 5,100,000, 2% above,
  // and the target is reported; the second measures 5,300,000, 6% above, so the measurement stays
  // and the target becomes the nominal rate.
  for (const Case& c : std::vector<Case>{{6375000, "5000000", ""}, {6625000, "5300000", "5000000"}}) {
    state = {};
    SetUp();
    MP4Track t = Track("Video", "AVC", 10);
    t.SampleCount = 250;
    // 90000 / 3600 gives the 25 fps on which the byte counts above are based.
    t.SampleDelta = 3600;
    t.SampleBytes = c.bytes;
    t.Width = 1920;
    t.Height = 1080;
    const Report r = RunOne(t);
    const Stream& v = r.Streams.at(0);
    EXPECT_EQ(mp4PassValue(v, "BitRate"), c.bitRate) << c.bytes;
    EXPECT_EQ(mp4PassValue(v, "BitRate_Nominal"), c.nominal) << c.bytes;
    EXPECT_EQ(mp4PassValue(v, "Encoded_Library"), "x264 - core 164");
    EXPECT_EQ(mp4PassValue(v, "Encoded_Library_Settings"), "cabac=1 / rc=abr / bitrate=5000");
    EXPECT_EQ(mp4PassValue(v, "FrameRate"), "25.000");
  }
}

TEST_F(Mp4PassRecords, GeneralValuesChaptersAndUserData) {
  MP4Info info;
  info.Container.DurationSeconds = 800;
  // The application text is split at the blank into name and version, and the title is stored
  // under the key Movie.
  info.General = {{"Writing application", "DVDFab 12.0.1.5"}, {"Title", "Feature"}, {"Album", "Set"}};
  info.Chapters = {{0, "One"}, {754567, "Two"}};
  info.UnknownUserMetadata = {{"xyzw", "kept", false}};
  // MP4 counts seconds from the start of 1904, which is 2,082,844,800 seconds before the Unix
  // epoch.
  info.MovieCreationTime = 3786912000;  // 2024-01-01
  const Report r = Run(info);
  EXPECT_EQ(mp4PassValue(r.General, "Encoded_Application_Name"), "DVDFab");
  EXPECT_EQ(mp4PassValue(r.General, "Encoded_Application_Version"), "12.0.1.5");
  EXPECT_EQ(mp4PassValue(r.General, "Movie"), "Feature");
  EXPECT_EQ(mp4PassValue(r.General, "Album"), "Set");
  EXPECT_EQ(mp4PassValue(r.General, "Duration"), "800.000");
  EXPECT_EQ(mp4PassTextLine(r.General, "Encoded date"), "2024-01-01 00:00:00 UTC");
  // There are no tracks in this record, so the one stream is the Menu made from the chapter list.
  ASSERT_EQ(r.Streams.size(), 1u);
  const Stream& menu = r.Streams[0];
  EXPECT_EQ(menu.Kind, "Menu");
  // 754,567 ms are 12 min, 34 s and 567 ms.
  EXPECT_EQ(mp4PassTextLine(menu, "00:12:34.567"), "Two");
  EXPECT_EQ(mp4PassTextLine(menu, "00:00:00.000"), "One");
  std::string menuExtra;
  std::string generalExtra;
  for (const auto& [stream, out] : {std::pair{&menu, &menuExtra}, std::pair{&r.General, &generalExtra}}) {
    for (const fieldEntry& e : stream->canonicalSeed) {
      // The extras are stored as nodes, which mp4PassValue passes over, so they are rendered
      // straight from the seed.
      if (entryKey(e) == "extra" && e.Node) *out = renderStructuredNode(*e.Node);
    }
  }
  // In the structured form a time becomes a key with a leading underscore and underscores for its
  // colons and point, in chapter order.
  EXPECT_EQ(menuExtra, R"({"_00_00_00_000":"One","_00_12_34_567":"Two"})");
  EXPECT_EQ(generalExtra, R"({"xyzw":"kept"})");
}

}  // namespace
}  // namespace pomex::darodirar::analyser

// Real files from ffmpeg, mkvmerge and mkvpropedit, checked against what ffprobe and mkvinfo
// say of them, field by field, in the text, JSON and XML reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/container/matroska/mutation_harness.h"
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/entry.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using nlohmann::json;

// One view of a report: per stream (General first) its key/value pairs.
using reportView = std::vector<std::map<std::string, std::string>>;

// One generated file: the name labels failures through SCOPED_TRACE, and the path is what the
// tools and the analyser are given.
struct fixtureFile {
  std::string name;
  std::string path;
};

// The files are built once per suite, not once per test, because encoding and muxing are slow next
// to parsing. The tests share them through the static members and must therefore leave them
// unchanged; the mutation test works on a copy in memory and names a separate output path.
class MatroskaFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both objects must exist before Make runs: P and Write go through dir_, and the last step of
    // Make appends to files_.
    dir_ = new testing::TempDir();
    files_ = new std::vector<fixtureFile>();
    Make();
  }
  static void TearDownTestSuite() {
    delete files_;
    delete dir_;
  }

  // Gives a path whether or not the file exists yet, so it serves for tool outputs as well as
  // inputs.
  static std::string P(std::string_view name) { return dir_->Join(name).string(); }

  static void Write(std::string_view name, std::string_view content) { dir_->WriteFile(name, content); }

  // Puts quiet, overwriting defaults in front of the caller's arguments. ffmpeg applies options to
  // the next file named, so the order inside args matters and the output path comes last.
  static void FF(std::vector<std::string> args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::RunToolOk(argv);
  }

  // The order of the steps matters: sources are encoded or written first, then muxed, then edited.
  // The order of the inputs in each mkvmerge call also fixes the stream positions that
  // HDRColourAndCodecDetails indexes by number.
  static void Make() {
    // A fractional rate, about 23.976 frames a second, so the main video does not have a whole
    // number of frames per second.
    const std::string video = "testsrc=size=320x240:rate=24000/1001";
    const std::string tone = "sine=frequency=440:sample_rate=48000";
    FF({"-f",
        "lavfi",
        "-i",
        video,
        "-f",
        "lavfi",
        "-i",
        tone,
        "-t",
        "1",
        "-c:v",
        "libx264",
        "-preset",
        "ultrafast",
        "-pix_fmt",
        "yuv420p",
        "-c:a",
        "aac",
        "-ac",
        "2",
        "-b:a",
        "96k",
        P("src_avc.mkv")});
    FF({"-f", "lavfi", "-i", "testsrc=size=64x64:rate=1", "-frames:v", "1", P("cover.png")});
    // The subtitle runs from 0.1 s to 0.9 s, inside the one second of video, so it does not
    // lengthen the file.
    Write("sub.srt", "1\n00:00:00,100 --> 00:00:00,900\nBonjour\n");
    Write("sub.ass",
          "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: "
          "Default,Arial,20\n\n"
          "[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.10,0:00:00.90,Default,Hi\n");
    // The explicit length 4 is needed because the literal holds NUL bytes and starts with one:
    // without it the string would be built empty. The attachment is 204 bytes, most of it filler.
    Write("font.ttf", std::string("\x00\x01\x00\x00", 4) + std::string(200, 'f'));
    // Two editions with three atoms in all: 0.000 and 0.500 in the first, 0.250 in the second. The
    // second starts between the two atoms of the first, so file order differs from time order.
    Write("chapters.xml",
          "<?xml version=\"1.0\"?>\n<Chapters>\n"
          "<EditionEntry><ChapterAtom><ChapterTimeStart>00:00:00.000</ChapterTimeStart>"
          "<ChapterDisplay><ChapterString>Intro</ChapterString><ChapterLanguage>eng</ChapterLanguage></"
          "ChapterDisplay></ChapterAtom>"
          "<ChapterAtom><ChapterTimeStart>00:00:00.500</ChapterTimeStart>"
          "<ChapterDisplay><ChapterString>Main</ChapterString><ChapterLanguage>eng</ChapterLanguage></ChapterDisplay></"
          "ChapterAtom></EditionEntry>"
          "<EditionEntry><ChapterAtom><ChapterTimeStart>00:00:00.250</ChapterTimeStart>"
          "<ChapterDisplay><ChapterString>Other</ChapterString></ChapterDisplay></ChapterAtom></EditionEntry>\n"
          "</Chapters>\n");
    Write("tags.xml",
          "<?xml version=\"1.0\"?>\n<Tags><Tag><Targets><TargetTypeValue>50</TargetTypeValue></Targets>"
          "<Simple><Name>DIRECTOR</Name><String>Someone</String></Simple></Tag></Tags>\n");
    // mkvmerge applies track options to the next input file, and the number before the colon is a
    // track ID within that input, so "0:" recurs for each subtitle file. The result has video,
    // audio, SRT and ASS tracks in that order, plus two attachments. The default and forced flags
    // differ between tracks so that both Yes and No occur. --no-global-tags keeps the tags of the
    // source file out, leaving those from tags.xml.
    testing::RunToolOk({"mkvmerge",
                        "-q",
                        "-o",
                        P("avc_full.mkv"),
                        "--title",
                        "Full Title",
                        "--global-tags",
                        P("tags.xml"),
                        "--chapters",
                        P("chapters.xml"),
                        "--attachment-mime-type",
                        "application/x-truetype-font",
                        "--attach-file",
                        P("font.ttf"),
                        "--attachment-mime-type",
                        "image/png",
                        "--attachment-name",
                        "cover.png",
                        "--attach-file",
                        P("cover.png"),
                        "--language",
                        "0:eng",
                        "--track-name",
                        "0:Main video",
                        "--language",
                        "1:ger",
                        "--track-name",
                        "1:Stereo",
                        "--default-track-flag",
                        "1:1",
                        "--no-global-tags",
                        P("src_avc.mkv"),
                        "--language",
                        "0:fre",
                        "--track-name",
                        "0:Forced FR",
                        "--forced-display-flag",
                        "0:1",
                        "--default-track-flag",
                        "0:0",
                        P("sub.srt"),
                        "--language",
                        "0:jpn",
                        "--track-name",
                        "0:Signs",
                        "--default-track-flag",
                        "0:0",
                        P("sub.ass")});
    // The same source without statistics tags, so that frame counts and stream sizes have to come
    // from elsewhere. The zlib option stands before sub.srt and therefore applies to the subtitle
    // track alone.
    testing::RunToolOk({"mkvmerge", "-q", "-o", P("avc_nostats.mkv"), "--disable-track-statistics-tags",
                        P("src_avc.mkv"), "--compression", "0:zlib", P("sub.srt")});
    // Edits the finished file in place, so it has to follow the mux. The title and application set
    // here are values that mkvmerge did not write itself.
    testing::RunToolOk({"mkvpropedit", "-q", P("avc_nostats.mkv"), "--edit", "info", "--set", "title=Edited", "--set",
                        "writing-application=Hand Writer 2.1"});

    // Ten frames, 0.4 s at 25 a second. The mastering luminance is given to x265 in steps of
    // 0.0001 cd/m2: 10000000 is 1000 cd/m2 and 50 is 0.005 cd/m2, the same values that the
    // mkvmerge call below writes into the container, so stream and container agree.
    FF({"-f", "lavfi", "-i", "testsrc=size=128x96:rate=25", "-t", "0.4", "-c:v", "libx265", "-pix_fmt", "yuv420p10le",
        "-x265-params",
        "log-level=error:hdr10=1:master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(10000000,50):"
        "max-cll=1000,400",
        P("src_hevc.mkv")});
    testing::RunToolOk({"mkvmerge",
                        "-q",
                        "-o",
                        P("hevc10_hdr.mkv"),
                        "--colour-matrix-coefficients",
                        "0:9",
                        "--colour-range",
                        "0:1",
                        "--colour-transfer-characteristics",
                        "0:16",
                        "--colour-primaries",
                        "0:9",
                        "--max-content-light",
                        "0:1000",
                        "--max-frame-light",
                        "0:400",
                        "--max-luminance",
                        "0:1000",
                        "--min-luminance",
                        "0:0.005",
                        P("src_hevc.mkv")});

    FF({"-f", "lavfi", "-i", "testsrc=size=128x96:rate=25", "-f", "lavfi", "-i", tone, "-t", "0.4", "-c:v",
        "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus", "-ac", "2", P("vp9_opus.webm")});
    FF({"-f",
        "lavfi",
        "-i",
        "testsrc=size=128x96:rate=25",
        "-f",
        "lavfi",
        "-i",
        tone,
        "-t",
        "0.4",
        "-c:v",
        "libaom-av1",
        "-cpu-used",
        "8",
        "-usage",
        "realtime",
        "-c:a",
        "libvorbis",
        "-ac",
        "2",
        P("av1_vorbis.webm")});

    // One source of the audio mix. The name serves as part of the file name and as the track name;
    // codec is the run of arguments after -c:a, so it can carry further encoder options; channels
    // is text because it goes straight into the argument list.
    struct audio {
      std::string name;
      std::vector<std::string> codec;
      std::string channels;
    };
    // Entry i becomes track i + 1 of audio_mix.mka and element i + 1 of its view: AC-3 is 1, FLAC
    // is 3, PCM is 6. Reordering the list breaks the indexes in HDRColourAndCodecDetails. "-strict
    // -2" lets ffmpeg use the encoders it marks experimental.
    const std::vector<audio> audios = {{"ac3", {"ac3"}, "6"},
                                       {"eac3", {"eac3"}, "2"},
                                       {"flac", {"flac"}, "2"},
                                       {"truehd", {"truehd", "-strict", "-2"}, "2"},
                                       {"dts", {"dca", "-strict", "-2"}, "2"},
                                       {"pcm", {"pcm_s16le"}, "2"}};
    std::vector<std::string> mux = {"mkvmerge", "-q", "-o", P("audio_mix.mka")};
    // Indexed together with audios, so it needs at least as many entries, and each code must be
    // known to languageOf.
    const std::vector<std::string> langs = {"eng", "ger", "fre", "jpn", "spa", "ita"};
    for (size_t i = 0; i < audios.size(); ++i) {
      // -c:a stands last so that the codec arguments inserted next follow it directly.
      std::vector<std::string> args = {"-f", "lavfi", "-i", tone, "-t", "0.5", "-ac", audios[i].channels, "-c:a"};
      args.insert(args.end(), audios[i].codec.begin(), audios[i].codec.end());
      args.push_back(P("a_" + audios[i].name + ".mka"));
      FF(args);
      // The options come before their file, and "0:" fits each of them because every source holds
      // a single track. Only the first track is marked default.
      mux.insert(mux.end(), {"--language", "0:" + langs[i], "--track-name", "0:" + audios[i].name,
                             "--default-track-flag", i == 0 ? "0:1" : "0:0", P("a_" + audios[i].name + ".mka")});
    }
    // Runs after the loop because all six inputs must exist by then.
    testing::RunToolOk(mux);
    // Registers the files that the looping tests walk through. The intermediate src_ and a_ files
    // stay out, so a new fixture must be added here to be covered by them.
    for (const char* n :
         {"avc_full.mkv", "avc_nostats.mkv", "hevc10_hdr.mkv", "vp9_opus.webm", "av1_vorbis.webm", "audio_mix.mka"}) {
      files_->push_back({n, P(n)});
    }
  }

  // Analyses the file anew on each call and renders that single report. It uses EXPECT because
  // gtest's ASSERT macros need a function returning void; after a failure it returns an empty
  // document, and the test is already marked as failed.
  static std::string Render(const std::string& path, std::string_view format) {
    auto report = AnalyzeFile(Context::Background(), path);
    EXPECT_TRUE(report.has_value()) << path;
    if (!report) return {};
    auto doc = RenderWithOptions({*report}, format, "");
    EXPECT_TRUE(doc.has_value());
    return doc.value_or("");
  }

  // Keeps fields whose value is a JSON string and passes over other types. The exception is
  // "extra", stored as its serialised JSON so that a test can search it for a substring. The keys
  // media and track must be present, since operator[] on a const object cannot add them.
  static reportView JSONView(const std::string& doc) {
    reportView out;
    const json j = json::parse(doc);
    for (const json& t : j["media"]["track"]) {
      std::map<std::string, std::string> m;
      for (auto it = t.begin(); it != t.end(); ++it) {
        if (it->is_string()) m[it.key()] = it->get<std::string>();
        if (it.key() == "extra") m["extra"] = it->dump();
      }
      out.push_back(std::move(m));
    }
    return out;
  }

  // The ampersand has to be replaced last. "&amp;lt;" stands for the text "&lt;" and comes out so;
  // with the ampersand first it would turn into "&lt;" and then wrongly into "<".
  static std::string Unescape(std::string s) {
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) s = strings::ReplaceAll(s, from, to);
    return s;
  }

  // A small scanner for the report's flat layout, not a general XML parser: it cuts out each track
  // element and takes the elements directly inside it as key and value. The content of an element
  // with children is kept whole, markup included.
  static reportView XMLView(const std::string& doc) {
    reportView out;
    size_t at = 0;
    while ((at = doc.find("<track type=\"", at)) != std::string::npos) {
      const size_t end = doc.find("</track>", at);
      const std::string body = doc.substr(at, end - at);
      std::map<std::string, std::string> m;
      // 13 is the length of the searched text up to and including the opening quote, so the type
      // runs from there to the next quote.
      m["@type"] = body.substr(13, body.find('"', 13) - 13);
      size_t p = body.find('>') + 1;
      while ((p = body.find('<', p)) != std::string::npos) {
        const size_t close = body.find('>', p);
        const std::string tag = body.substr(p + 1, close - p - 1);
        const size_t end_tag = body.find("</" + tag + ">", close);
        // Skips closing tags and elements without a literally matching end tag, such as
        // self-closing ones or ones with attributes. Moving p to the closing bracket lets the next
        // search find a later tag instead of the same one.
        if (tag.empty() || tag[0] == '/' || end_tag == std::string::npos) {
          p = close;
          continue;
        }
        // emplace keeps the first value when a key repeats; TextView does the same.
        m.emplace(tag, Unescape(body.substr(close + 1, end_tag - close - 1)));
        // Steps over the end tag: its name plus the three characters of "</" and ">".
        p = end_tag + tag.size() + 3;
      }
      out.push_back(std::move(m));
      // Continues behind this track. If the end tag is missing, end is npos: the body has then
      // taken the rest of the document, and the next find from npos ends the loop.
      at = end;
    }
    return out;
  }

  // Splits the text report at blank lines; the first line of a block is its heading and the others
  // are fields. A block that is empty or whose first line has a colon has no heading and is
  // dropped.
  static reportView TextView(const std::string& doc) {
    reportView out;
    for (const std::string& block : strings::Split(doc, "\n\n")) {
      const std::vector<std::string> lines = strings::Split(block, "\n");
      if (lines.empty() || lines[0].empty() || lines[0].find(':') != std::string::npos) continue;
      std::map<std::string, std::string> m;
      // "Text #2" is the second Text stream.
      const std::string heading(strings::TrimSpace(lines[0]));
      // Without a number, find gives npos and substr returns the whole heading, so "Video" stays
      // "Video".
      m["@type"] = heading.substr(0, heading.find(" #"));
      for (size_t i = 1; i < lines.size(); ++i) {
        // The separator includes its spaces, so colons inside a key survive: "00:00:00.500 : Main"
        // gives the key "00:00:00.500". The chapter test relies on this. The key is trimmed of its
        // padding, while the value is taken exactly as printed.
        const size_t colon = lines[i].find(" : ");
        if (colon == std::string::npos) continue;
        m.emplace(std::string(strings::TrimSpace(lines[i].substr(0, colon))), lines[i].substr(colon + 3));
      }
      out.push_back(std::move(m));
    }
    return out;
  }

  // ffprobe's JSON mixes types: index, width, height and channels are numbers, while sample_rate
  // and duration are strings. That is why the tests convert some fields and not others.
  static json FFprobe(const std::string& path) {
    ProcessResult r;
    testing::RunToolOk(
        {"ffprobe", "-v", "error", "-show_streams", "-show_format", "-show_chapters", "-of", "json", path}, &r);
    return json::parse(r.stdout_text);
  }

  static std::string MkvInfo(const std::string& path) {
    ProcessResult r;
    testing::RunToolOk({"mkvinfo", path}, &r);
    return r.stdout_text;
  }

  // Null until SetUpTestSuite runs, and owned by the suite: TearDownTestSuite deletes both.
  static testing::TempDir* dir_;
  static std::vector<fixtureFile>* files_;
};

testing::TempDir* MatroskaFixtures::dir_ = nullptr;
std::vector<fixtureFile>* MatroskaFixtures::files_ = nullptr;

// ffprobe codec names to the report's Format (the part before a profile).
std::string formatOf(const std::string& codec) {
  static const std::map<std::string, std::string> formats = {
      {"h264", "AVC"},       {"hevc", "HEVC"},   {"vp9", "VP9"},       {"av1", "AV1"},      {"aac", "AAC"},
      {"ac3", "AC-3"},       {"eac3", "E-AC-3"}, {"flac", "FLAC"},     {"opus", "Opus"},    {"vorbis", "Vorbis"},
      {"truehd", "MLP FBA"}, {"dts", "DTS"},     {"pcm_s16le", "PCM"}, {"subrip", "UTF-8"}, {"ass", "ASS"}};
  auto it = formats.find(codec);
  // An unknown codec comes back with a question mark in front, which matches no real Format, so a
  // new fixture codec fails with its name in the message until it is added to the table.
  return it == formats.end() ? "?" + codec : it->second;
}

// The code is what the JSON and XML views show, the name what the text view shows.
struct languageNames {
  std::string code;
  std::string name;
};
languageNames languageOf(const std::string& iso639_2) {
  static const std::map<std::string, languageNames> names = {{"eng", {"en", "English"}}, {"ger", {"de", "German"}},
                                                             {"fre", {"fr", "French"}},  {"jpn", {"ja", "Japanese"}},
                                                             {"spa", {"es", "Spanish"}}, {"ita", {"it", "Italian"}}};
  auto it = names.find(iso639_2);
  // The fallback "?" fails the comparison for a language missing from the table instead of letting
  // it pass.
  return it == names.end() ? languageNames{"?", "?"} : it->second;
}

std::string fixtureValue(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "<none>" : it->second;
}

// The key of one fact in each view: structured (JSON and XML) and text.
struct factKeys {
  std::string structured;
  std::string text;
};

// Runs ffprobe once per file and holds all three views against that one result, so a fault
// confined to one renderer shows up under that view's trace.
TEST_F(MatroskaFixtures, EveryStreamAgreesWithFFprobeInEveryView) {
  for (const fixtureFile& f : *files_) {
    SCOPED_TRACE(f.name);
    const json probe = FFprobe(f.path);
    const std::vector<std::pair<std::string, reportView>> views = {{"JSON", JSONView(Render(f.path, "JSON"))},
                                                                   {"XML", XMLView(Render(f.path, "XML"))},
                                                                   {"TEXT", TextView(Render(f.path, "TEXT"))}};
    for (const auto& [view_name, view] : views) {
      SCOPED_TRACE(view_name);
      // The text view uses other keys and adds units, so the expected values below branch on this
      // flag.
      const bool text = view_name == "TEXT";
      ASSERT_FALSE(view.empty());
      // ffprobe lists attachments (a cover as a picture) as streams too; the report lists them apart.
      std::vector<json> probed;
      // For avc_full.mkv six listed streams leave four: the font goes by its codec type, the cover
      // by its attached_pic flag.
      for (const json& s : probe["streams"]) {
        const bool picture = s.contains("disposition") && s["disposition"].value("attached_pic", 0) == 1;
        if (s.value("codec_type", "") != "attachment" && !picture) probed.push_back(s);
      }
      std::vector<std::map<std::string, std::string>> tracks;
      // Starts at 1 because element 0 is General. Menu and Image entries are left out, which keeps
      // the order of the remaining tracks in line with the filtered ffprobe list.
      for (size_t i = 1; i < view.size(); ++i) {
        const std::string kind = view[i].at("@type");
        if (kind == "Video" || kind == "Audio" || kind == "Text") tracks.push_back(view[i]);
      }
      // ASSERT, not EXPECT: the loop below uses one index for both lists and would read past the
      // end if they differed in length.
      ASSERT_EQ(tracks.size(), probed.size());
      for (size_t i = 0; i < probed.size(); ++i) {
        const json& s = probed[i];
        const auto& t = tracks[i];
        SCOPED_TRACE("stream " + std::to_string(i));
        const std::string type = s["codec_type"];
        EXPECT_EQ(fixtureValue(t, "@type"), type == "video" ? "Video" : type == "audio" ? "Audio" : "Text");
        const std::string format = fixtureValue(t, "Format");
        // A prefix match, so that a profile after the name is accepted. It still tells related
        // formats apart: "E-AC-3" does not start with "AC-3".
        EXPECT_TRUE(format.starts_with(formatOf(s["codec_name"]))) << format << " vs " << s["codec_name"];
        // ffprobe counts streams from 0 and the tracks here are numbered from 1, so index 0 must
        // be ID 1.
        EXPECT_EQ(fixtureValue(t, "ID"), std::to_string(s["index"].get<int>() + 1));
        if (type == "video") {
          EXPECT_EQ(fixtureValue(t, "Width"), std::to_string(s["width"].get<int>()) + (text ? " pixels" : ""));
          EXPECT_EQ(fixtureValue(t, "Height"), std::to_string(s["height"].get<int>()) + (text ? " pixels" : ""));
        }
        if (type == "audio") {
          const int channels = s["channels"];
          EXPECT_EQ(
              fixtureValue(t, text ? "Channel(s)" : "Channels"),
              text ? std::to_string(channels) + " channel" + (channels == 1 ? "" : "s") : std::to_string(channels));
          const std::string rate = s["sample_rate"];
          // A rate of "48000" must read "48.0 kHz" in the text view and stay "48000" in the
          // others.
          EXPECT_EQ(fixtureValue(t, text ? "Sampling rate" : "SamplingRate"),
                    text ? Sprintf("%.1f kHz", std::stod(rate) / 1000) : rate);
        }
        const json tags = s.value("tags", json::object());
        // Without a language from ffprobe, or with "und", there is nothing definite to compare, so
        // the check is skipped.
        if (tags.contains("language") && tags["language"] != "und") {
          const languageNames l = languageOf(tags["language"]);
          EXPECT_EQ(fixtureValue(t, "Language"), text ? l.name : l.code);
        }
        if (tags.contains("title")) {
          EXPECT_EQ(fixtureValue(t, "Title"), tags["title"].get<std::string>());
        }
        const json d = s["disposition"];
        EXPECT_EQ(fixtureValue(t, "Default"), d["default"].get<int>() ? "Yes" : "No");
        EXPECT_EQ(fixtureValue(t, "Forced"), d["forced"].get<int>() ? "Yes" : "No");
      }
      const auto& general = view[0];
      const json format = probe["format"];
      const double seconds = std::stod(format["duration"].get<std::string>());
      // The structured views must give the duration as a plain number of seconds that stod can
      // read. A difference of up to 1.5 ms passes.
      if (!text) {
        EXPECT_NEAR(std::stod(fixtureValue(general, "Duration")), seconds, 0.0015);
      }
      if (format.contains("tags") && format["tags"].contains("title")) {
        EXPECT_EQ(fixtureValue(general, "Title"), format["tags"]["title"].get<std::string>());
      }
    }
  }
}

// Counts and collects facts from mkvinfo's printed tree, then compares them with the Menu blocks
// and General fields of the report. Files without chapters are checked too: they must show zero
// menus and zero labels.
TEST_F(MatroskaFixtures, ChaptersAttachmentsAndWritersAgreeWithMkvinfo) {
  for (const fixtureFile& f : *files_) {
    SCOPED_TRACE(f.name);
    const std::string info = MkvInfo(f.path);
    size_t editions = 0;
    size_t atoms = 0;
    std::vector<std::string> names;
    std::vector<std::string> starts;
    std::string app;
    // mkvinfo draws tree marks before each entry, so the entries are searched for anywhere in the
    // line. The offsets 22, 13 and 23 are the lengths of the searched texts, so each substr begins
    // at the value.
    for (const std::string& line : strings::Split(info, "\n")) {
      // "Chapter time start: 00:00:00.500000000" to the report's millisecond label.
      if (auto at = line.find("+ Chapter time start: "); at != std::string::npos)
        starts.push_back(line.substr(at + 22, 12));
      if (line.find("+ Edition entry") != std::string::npos) ++editions;
      if (line.find("+ Chapter atom") != std::string::npos) ++atoms;
      if (auto at = line.find("+ File name: "); at != std::string::npos) names.push_back(line.substr(at + 13));
      if (auto at = line.find("+ Writing application: "); at != std::string::npos) app = line.substr(at + 23);
    }
    const reportView json_view = JSONView(Render(f.path, "JSON"));
    const reportView text_view = TextView(Render(f.path, "TEXT"));
    size_t menus = 0;
    std::vector<std::string> labels;
    for (const auto& s : text_view) {
      if (s.at("@type") != "Menu") continue;
      ++menus;
      // Each field of a Menu block other than its type is one chapter, keyed by its start time.
      // Two chapters of one edition with the same start would fall into one key, so the fixture
      // keeps them distinct.
      for (const auto& [label, text] : s) {
        if (label != "@type") labels.push_back(label);
      }
    }
    EXPECT_EQ(menus, editions);
    EXPECT_EQ(labels.size(), atoms);
    // Both lists are sorted because mkvinfo gives file order: 0.000, 0.500, 0.250 for
    // avc_full.mkv. Sorting makes it a comparison of the times, independent of the edition they
    // belong to.
    std::sort(starts.begin(), starts.end());
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, starts);
    // The report must list the names in file order with " / " between them, which for avc_full.mkv
    // is "font.ttf / cover.png".
    if (!names.empty()) {
      EXPECT_NE(fixtureValue(json_view[0], "extra").find(strings::Join(names, " / ")), std::string::npos)
          << fixtureValue(json_view[0], "extra");
    }
    EXPECT_EQ(fixtureValue(text_view[0], "Writing application"), std::string(strings::TrimSpace(app)));
  }
}

// Checks single values that are known from the commands in Make. The stream indexes follow the mux
// order there, with General at 0.
TEST_F(MatroskaFixtures, HDRColourAndCodecDetails) {
  const reportView hevc = JSONView(Render(P("hevc10_hdr.mkv"), "JSON"));
  ASSERT_EQ(hevc.size(), 2u);
  // These four names correspond to the codes given to mkvmerge: primaries 9, transfer 16, matrix 9
  // and range 1.
  EXPECT_EQ(fixtureValue(hevc[1], "colour_primaries"), "BT.2020");
  EXPECT_EQ(fixtureValue(hevc[1], "transfer_characteristics"), "PQ");
  EXPECT_EQ(fixtureValue(hevc[1], "matrix_coefficients"), "BT.2020 non-constant");
  EXPECT_EQ(fixtureValue(hevc[1], "colour_range"), "Limited");
  const reportView hevc_text = TextView(Render(P("hevc10_hdr.mkv"), "TEXT"));
  EXPECT_EQ(fixtureValue(hevc_text[1], "Mastering display luminance"), "min: 0.0050 cd/m2, max: 1000 cd/m2");
  EXPECT_EQ(fixtureValue(hevc_text[1], "Maximum Content Light Level"), "1000 cd/m2");
  EXPECT_EQ(fixtureValue(hevc_text[1], "Maximum Frame-Average Light Level"), "400 cd/m2");

  const reportView nostats = TextView(Render(P("avc_nostats.mkv"), "TEXT"));
  EXPECT_EQ(fixtureValue(nostats[0], "Title"), "Edited");
  // Element 3 is the subtitle track, after General, video and audio.
  EXPECT_EQ(fixtureValue(nostats[3], "Muxing mode"), "zlib");

  const reportView mix = TextView(Render(P("audio_mix.mka"), "TEXT"));
  // General and the six audio tracks; the fixed indexes below need them all.
  ASSERT_GE(mix.size(), 7u);
  // The sampled AC-3 frames give the bit-stream order of the channels.
  EXPECT_EQ(fixtureValue(mix[1], "Channel layout"), "L R C LFE Ls Rs");
  EXPECT_EQ(fixtureValue(mix[1], "Commercial name"), "Dolby Digital");
  EXPECT_EQ(fixtureValue(mix[2], "Commercial name"), "Dolby Digital Plus");
  EXPECT_EQ(fixtureValue(mix[3], "Compression mode"), "Lossless");
  EXPECT_EQ(fixtureValue(mix[6], "Bit depth"), "16 bits");

  const reportView full = JSONView(Render(P("avc_full.mkv"), "JSON"));
  EXPECT_EQ(fixtureValue(full[2], "Format"), "AAC");
  EXPECT_EQ(fixtureValue(full[2], "Format_AdditionalFeatures"), "LC");
  // Element 4 is the second subtitle, since sub.ass was the last input of the mux.
  EXPECT_EQ(fixtureValue(full[4], "Compression_Mode"), "Lossless");  // ASS
  // The cover attachment becomes an Image stream with what ffprobe says of the picture; the
  // font stays an attachment name only.
  const json probe = FFprobe(P("avc_full.mkv"));
  std::map<std::string, std::string> cover;
  for (const auto& s : full) {
    if (fixtureValue(s, "@type") == "Image") cover = s;
  }
  // The cover is the PNG among ffprobe's streams. The other streams are passed over, so its size
  // is compared with ffprobe's figures and not with a constant.
  for (const json& s : probe["streams"]) {
    if (s.value("codec_name", "") != "png") continue;
    EXPECT_EQ(fixtureValue(cover, "Width"), std::to_string(s["width"].get<int>()));
    EXPECT_EQ(fixtureValue(cover, "Height"), std::to_string(s["height"].get<int>()));
  }
  EXPECT_EQ(fixtureValue(cover, "Format"), "PNG");
  EXPECT_EQ(fixtureValue(cover, "Type"), "Cover");
  EXPECT_EQ(fixtureValue(full[0], "Cover_Mime"), "image/png");
}

// Per stream, ffprobe's packet count and the sum of its packet sizes: the independent figures
// for the frame counts and stream sizes that the Cluster scan and the statistics tags give.
struct packetFigures {
  int64_t packets = 0;
  int64_t bytes = 0;
};
// The map is keyed by ffprobe's stream index, which is the report's ID minus 1. Packet counts come
// from the stream entries and bytes are added up packet by packet.
std::map<int, packetFigures> packetFiguresOf(const std::string& path) {
  ProcessResult r;
  testing::RunToolOk({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                      "stream=index,nb_read_packets:packet=stream_index,size", "-of", "json", path},
                     &r);
  const json j = json::parse(r.stdout_text);
  std::map<int, packetFigures> out;
  for (const json& s : j["streams"]) {
    // The count arrives as a string. The default "0" covers streams for which ffprobe gives none,
    // and indexing the map creates their entry with zero bytes.
    out[s["index"].get<int>()].packets = std::stoll(s.value("nb_read_packets", std::string("0")));
  }
  for (const json& p : j["packets"])
    out[p["stream_index"].get<int>()].bytes += std::stoll(p["size"].get<std::string>());
  return out;
}

// The end of the run of printable bytes from at: an SEI text ends at its NUL or stop byte.
size_t printableEnd(const std::string& bytes, size_t at) {
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x7E) ++at;
  // The index of the first byte outside the printable range, or the size of the data if none
  // follows. Bytes from 0x80 up end the run whether char is signed or not.
  return at;
}

TEST_F(MatroskaFixtures, ProbeFieldsAgreeWithFFprobePacketsAndTheEncoders) {
  // avc_full.mkv carries mkvmerge's statistics tags, avc_nostats.mkv none: the tag path and the
  // scan path must come to the same figures.
  for (const char* name :
       {"avc_full.mkv", "avc_nostats.mkv", "audio_mix.mka", "hevc10_hdr.mkv", "vp9_opus.webm", "av1_vorbis.webm"}) {
    SCOPED_TRACE(name);
    const reportView view = JSONView(Render(P(name), "JSON"));
    const std::map<int, packetFigures> figures = packetFiguresOf(P(name));
    for (size_t i = 1; i < view.size(); ++i) {
      const auto& t = view[i];
      const std::string kind = fixtureValue(t, "@type");
      if (kind != "Video" && kind != "Audio" && kind != "Text") continue;
      // Turns the track ID back into ffprobe's index; at() below throws if ffprobe has no such
      // stream.
      const int index = std::stoi(fixtureValue(t, "ID")) - 1;
      SCOPED_TRACE(fixtureValue(t, "Format"));
      const packetFigures& f = figures.at(index);
      // ffprobe counts the bytes of a zlib-compressed track after inflating them; the report, the
      // bytes the track takes in the file.
      if (fixtureValue(t, "MuxingMode") != "zlib") {
        EXPECT_EQ(fixtureValue(t, "StreamSize"), std::to_string(f.bytes));
      }
      const std::string format = fixtureValue(t, "Format");
      // Video, subtitles, AC-3 and E-AC-3 must have as many frames as ffprobe has packets. For
      // other audio formats the count is not compared.
      if (kind != "Audio" || format == "AC-3" || format == "E-AC-3") {
        EXPECT_EQ(fixtureValue(t, "FrameCount"), std::to_string(f.packets));
      }
    }
  }
  // The x264 settings the encoder wrote into its SEI, read from the file's bytes.
  for (const char* name : {"avc_full.mkv", "avc_nostats.mkv"}) {
    SCOPED_TRACE(name);
    std::ifstream in(P(name), std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of reading the file.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("x264 - core ");
    ASSERT_NE(at, std::string::npos);
    // The search starts at the x264 text, so the options found come after that text and not from
    // some earlier match in the file.
    const size_t options = bytes.find(" - options: ", at);
    // 12 is the length of " - options: ". The settings run from behind it to the first unprintable
    // byte.
    const std::string settings = bytes.substr(options + 12, printableEnd(bytes, options) - options - 12);
    // The first " - " sits 4 characters in, right behind "x264", so searching from 5 finds the
    // next one: "x264 - core N - rest" gives "x264 - core N".
    const std::string library = bytes.substr(at, bytes.find(" - ", at + 5) - at);
    const reportView view = JSONView(Render(P(name), "JSON"));
    // x264 separates its options with spaces and the report with " / ", so "a=1 b=2" must come out
    // as "a=1 / b=2".
    EXPECT_EQ(fixtureValue(view[1], "Encoded_Library_Settings"), strings::ReplaceAll(settings, " ", " / "));
    EXPECT_EQ(fixtureValue(view[1], "Encoded_Library"), library);
  }
  // x265 writes its version and options into an SEI message of the first frame.
  std::ifstream in(P("hevc10_hdr.mkv"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find("x265 (build ");
  ASSERT_NE(at, std::string::npos);
  const size_t options = bytes.find(" - options: ", at);
  ASSERT_NE(options, std::string::npos);
  const std::vector<std::string> written =
      strings::Split(bytes.substr(options + 12, printableEnd(bytes, options) - options - 12), " ");
  const reportView hevc = JSONView(Render(P("hevc10_hdr.mkv"), "JSON"));
  EXPECT_EQ(fixtureValue(hevc[1], "Encoded_Library_Name"), "x265");
  // The report keeps the encoder's options in its order (it leaves out a few, such as the bit
  // depth, that other fields state).
  const std::vector<std::string> reported = strings::Split(fixtureValue(hevc[1], "Encoded_Library_Settings"), " / ");
  // More than nine tenths must be reported: of 100 written options at least 91. This keeps the
  // order check below from passing on a list that has lost most of its entries.
  EXPECT_GT(reported.size(), written.size() * 9 / 10);
  // Checks that the reported options form a subsequence of the written ones. next only moves
  // forward, so for a, b, c, d written, the report a, c, d passes, while c, a fails: looking for a
  // after c runs to the end. Once there, the remaining options fail too.
  size_t next = 0;
  for (const std::string& option : reported) {
    while (next < written.size() && written[next] != option) ++next;
    EXPECT_LT(next, written.size()) << option;
  }
  EXPECT_EQ(fixtureValue(hevc[1], "HDR_Format"), "SMPTE ST 2086");
  EXPECT_EQ(fixtureValue(hevc[1], "HDR_Format_Compatibility"), "HDR10");
}

// The tests run a share of the 10,000 rounds per fixture that the mutations program under
// bench/ runs: the full count takes minutes under the sanitizers.
constexpr int kMutationsPerFixture = 1000;
// Must divide kMutationsPerFixture evenly for the fileParses check to be exact: 1000 / 100 gives
// 10.
constexpr int kFileParseEvery = 100;

TEST_F(MatroskaFixtures, RandomMutationsGiveWhatWasFoundAndNeverCrash) {
  // A fixed start makes a failing run repeatable. It goes up by one per file, so the fixtures do
  // not share a seed, and reordering files_ changes which seed a file gets.
  uint64_t seed = 20261215;
  for (const fixtureFile& f : *files_) {
    SCOPED_TRACE(f.name);
    std::ifstream in(f.path, std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    matroskaParseResult clean;
    embeddedAssetBudget clean_budget;
    // The undamaged file must parse first; otherwise failures among the mutations would say
    // nothing about the damage.
    ASSERT_TRUE(parseMatroskaWithBudget(original, &clean_budget, &clean));
    const matroskaMutationReport report =
        runMatroskaMutations(original, seed++, kMutationsPerFixture, kFileParseEvery, P("damaged.mkv"));
    EXPECT_EQ(report.rounds, kMutationsPerFixture);
    EXPECT_EQ(report.fileParses, kMutationsPerFixture / kFileParseEvery);
    // Most damage leaves a usable Segment: what was found before it is kept.
    EXPECT_GT(report.walksOK, kMutationsPerFixture / 2);
    // The harness collects its findings as text, so one run prints all of them for a fixture
    // instead of stopping at the first.
    EXPECT_TRUE(report.failures.empty()) << strings::Join(report.failures, "\n");
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser

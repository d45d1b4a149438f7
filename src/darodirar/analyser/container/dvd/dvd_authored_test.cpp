// A VIDEO_TS folder authored by dvdauthor: two titles with chapters, two audio languages and a
// spumux subtitle. What the analyser reports is checked against the authoring XML and against
// ffprobe on the clips and the VOB.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "base/process.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

struct authoredTitle {
  std::string clip;
  int seconds;
  std::vector<int> chapters;  // seconds, as the XML's chapters= lists them
};

const authoredTitle kAuthoredTitles[] = {{"t1", 6, {0, 2, 4}}, {"t2", 4, {0, 2}}};
const char* const kAuthoredAudio[] = {"en", "de"};
constexpr const char* kAuthoredSubtitle = "fr";

std::string authoredProbe(const std::string& path, const std::string& entries) {
  ProcessResult out;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path}, &out);
  return out.stdout_text;
}

size_t authoredLines(const std::string& text, std::string_view want) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line == want;
  return n;
}

class DVDAuthoredFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    const std::filesystem::path d = dir_->Path();
    for (const authoredTitle& t : kAuthoredTitles) {
      const std::string secs = std::to_string(t.seconds);
      testing::RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=" + secs, "-f",
                          "lavfi", "-i", "sine=f=440:r=48000:d=" + secs, "-f", "lavfi", "-i",
                          "sine=f=660:r=48000:d=" + secs, "-map", "0:v", "-map", "1:a", "-map", "2:a", "-target",
                          "pal-dvd", "-s", "352x288", "-g", "25", "-b:v", "600k", "-c:a", "ac3", "-b:a", "64k", "-ac",
                          "2", "-y", (d / (t.clip + ".mpg")).string()});
    }
    testing::RunToolOk({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                        "color=c=black@0.0:s=352x288,format=rgba,drawbox=x=40:y=220:w=120:h=30:color=white:t=fill",
                        "-frames:v", "1", "-y", (d / "sub.png").string()});
    std::ofstream(d / "spu.xml") << "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:03.00\" "
                                    "image=\"sub.png\"/></stream></subpictures>\n";
    ProcessOptions spu;
    spu.argv = {"spumux", "-m", "dvd", (d / "spu.xml").string()};
    spu.dir = d.string();
    std::ifstream in(d / "t1.mpg", std::ios::binary);
    spu.stdin_data = std::string(std::istreambuf_iterator<char>(in), {});
    spu.stdout_limit = 64u << 20;
    Result<ProcessResult> muxed = RunProcess(Context::Background(), spu);
    ASSERT_TRUE(muxed) << muxed.error().Message();
    ASSERT_EQ(muxed->exit_code, 0) << muxed->stderr_text;
    std::ofstream(d / "t1s.mpg", std::ios::binary) << muxed->stdout_text;

    std::string xml = "<dvdauthor dest=\"disc\" jumppad=\"0\">\n <vmgm/>\n <titleset>\n  <titles>\n"
                      "   <video format=\"pal\" resolution=\"352x288\"/>\n";
    for (const char* lang : kAuthoredAudio) xml += "   <audio lang=\"" + std::string(lang) + "\"/>\n";
    xml += "   <subpicture lang=\"" + std::string(kAuthoredSubtitle) + "\"/>\n";
    for (size_t i = 0; i < std::size(kAuthoredTitles); ++i) {
      const authoredTitle& t = kAuthoredTitles[i];
      std::string chapters;
      for (int c : t.chapters) chapters += (chapters.empty() ? "" : ",") + std::to_string(c);
      xml += "   <pgc><vob file=\"" + t.clip + (i == 0 ? "s" : "") + ".mpg\" chapters=\"" + chapters + "\"/></pgc>\n";
    }
    xml += "  </titles>\n </titleset>\n</dvdauthor>\n";
    std::ofstream(d / "dvd.xml") << xml;
    ProcessOptions author;
    author.argv = {"dvdauthor", "-x", (d / "dvd.xml").string()};
    author.dir = d.string();
    author.env = {{"VIDEO_FORMAT", "PAL"}};
    Result<ProcessResult> authored = RunProcess(Context::Background(), author);
    ASSERT_TRUE(authored) << authored.error().Message();
    ASSERT_EQ(authored->exit_code, 0) << authored->stderr_text;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::filesystem::path videoTS() { return dir_->Path() / "disc" / "VIDEO_TS"; }
  static std::filesystem::path clip(const std::string& name) { return dir_->Path() / (name + ".mpg"); }

  static std::vector<const Stream*> ofKind(const Report& r, std::string_view kind) {
    std::vector<const Stream*> out;
    for (const Stream& s : r.Streams)
      if (s.Kind == kind) out.push_back(&s);
    return out;
  }

  // The chapter lines of a Menu stream, in ms.
  static std::vector<int64_t> chapterStarts(const Stream& menu) {
    static const std::regex line(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d))");
    std::vector<int64_t> out;
    std::smatch m;
    for (const Field& f : menu.Fields) {
      if (!std::regex_match(f.Name, m, line)) continue;
      out.push_back(((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]));
    }
    return out;
  }

  static std::unique_ptr<testing::TempDir> dir_;
};

std::unique_ptr<testing::TempDir> DVDAuthoredFolder::dir_;

TEST_F(DVDAuthoredFolder, TitlesChaptersAndLanguagesMatchTheAuthoring) {
  if (HasFatalFailure()) return;
  for (const std::string name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
    SCOPED_TRACE(name);
    auto report = AnalyzeFileWithOptions(Context::Background(), (videoTS() / name).string(), {});
    ASSERT_TRUE(report.has_value()) << report.error().Message();
    const std::vector<const Stream*> menus = ofKind(*report, "Menu");
    ASSERT_EQ(menus.size(), std::size(kAuthoredTitles));
    double total = 0;
    for (size_t i = 0; i < menus.size(); ++i) {
      const authoredTitle& t = kAuthoredTitles[i];
      const double probed = std::stod(authoredProbe(clip(t.clip).string(), "format=duration"));
      const double reported = std::stod(canonicalSeedValue(*menus[i], "Duration").value_or("0")) / 1000;
      EXPECT_NEAR(reported, probed, 0.1) << t.clip;
      total += reported;
      const std::vector<int64_t> starts = chapterStarts(*menus[i]);
      ASSERT_EQ(starts.size(), t.chapters.size()) << t.clip;
      for (size_t c = 0; c < starts.size(); ++c) EXPECT_NEAR(double(starts[c]), t.chapters[c] * 1000.0, 100) << c;
    }
    EXPECT_NEAR(std::stod(canonicalSeedValue(report->General, "Duration").value_or("0")) / 1000, total, 0.002);

    const std::string vob = (videoTS() / "VTS_01_1.VOB").string();
    const std::string kinds = authoredProbe(vob, "stream=codec_type");
    const std::vector<const Stream*> audio = ofKind(*report, "Audio");
    ASSERT_EQ(audio.size(), authoredLines(kinds, "audio"));
    for (size_t i = 0; i < audio.size(); ++i) {
      EXPECT_EQ(canonicalSeedValue(*audio[i], "Language").value_or(""), kAuthoredAudio[i]);
      EXPECT_EQ(canonicalSeedValue(*audio[i], "Format").value_or(""), "AC-3");
      EXPECT_EQ(canonicalSeedValue(*audio[i], "ID").value_or(""), "189-" + std::to_string(128 + i));
    }
    const std::vector<const Stream*> text = ofKind(*report, "Text");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(authoredLines(kinds, "subtitle"), 1u);
    EXPECT_EQ(canonicalSeedValue(*text[0], "Language").value_or(""), kAuthoredSubtitle);
    const std::vector<const Stream*> video = ofKind(*report, "Video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(authoredLines(authoredProbe(vob, "stream=width"), canonicalSeedValue(*video[0], "Width").value_or("")), 1u);
    EXPECT_EQ(canonicalSeedValue(*video[0], "Standard").value_or(""), "PAL");
  }
}

TEST_F(DVDAuthoredFolder, ManagerFileIsTheMenuDomain) {
  if (HasFatalFailure()) return;
  auto report = AnalyzeFileWithOptions(Context::Background(), (videoTS() / "VIDEO_TS.IFO").string(), {});
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  bool menuProfile = false;
  for (const Field& f : report->General.Fields) menuProfile |= f.Name == "Format profile" && f.Value == "Menu";
  EXPECT_TRUE(menuProfile);
  EXPECT_TRUE(ofKind(*report, "Menu").empty());
}

}  // namespace
}  // namespace pomex::darodirar::analyser

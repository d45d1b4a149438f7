// A VIDEO_TS folder authored by dvdauthor: two titles with chapters, two audio languages and a
// spumux subtitle. What the analyser reports is checked against the authoring XML and against
// ffprobe on the clips and the VOB.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/dvd_title_disc.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

// Each requested value is printed bare on its own line, without section wrappers or keys, so a
// caller can pass the text straight to stod or count its lines.
std::string authoredProbe(const std::string& path, const std::string& entries) {
  ProcessResult out;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path}, &out);
  return out.stdout_text;
}

// A line counts when it equals the wanted text exactly, since the comparison adds 0 or 1. For the
// lines audio, video, audio and the wanted text "audio" the result is 2.
size_t authoredLines(const std::string& text, std::string_view want) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line == want;
  return n;
}

// Authoring a disc is slow, so one disc is built for the suite and the tests read it without
// changing it. They check the folder path first and stop when it is empty.
class DVDAuthoredFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    videoTS_ = testing::BuildDVDTitleDisc(dir_->Path(), kLayout);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::filesystem::path videoTS() { return videoTS_; }

  // The pointers lead into r.Streams, so the report must outlive them and its streams must not be
  // added to or removed meanwhile.
  static std::vector<const Stream*> ofKind(const Report& r, std::string_view kind) {
    std::vector<const Stream*> out;
    for (const Stream& s : r.Streams)
      if (s.Kind == kind) out.push_back(&s);
    return out;
  }

  // The chapter lines of a Menu stream, in ms.
  static std::vector<int64_t> chapterStarts(const Stream& menu) {
    // The time of a chapter is the field's name, not its value. A full match is required, so the
    // other Menu fields fall through.
    static const std::regex line(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d))");
    std::vector<int64_t> out;
    std::smatch m;
    for (const Field& f : menu.Fields) {
      if (!std::regex_match(f.Name, m, line)) continue;
      // Hours, minutes and seconds fold into seconds before the milliseconds are added:
      // 00:01:02.500 gives 62 * 1000 + 500 = 62500.
      out.push_back(((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]));
    }
    return out;
  }

  static const testing::DVDTitleDiscLayout kLayout;
  static std::unique_ptr<testing::TempDir> dir_;
  static std::filesystem::path videoTS_;
};

const testing::DVDTitleDiscLayout DVDAuthoredFolder::kLayout = testing::StandardDVDTitleDisc();
std::unique_ptr<testing::TempDir> DVDAuthoredFolder::dir_;
std::filesystem::path DVDAuthoredFolder::videoTS_;

TEST_F(DVDAuthoredFolder, TitlesChaptersAndLanguagesMatchTheAuthoring) {
  ASSERT_FALSE(videoTS().empty());
  // The information file and its backup carry the same tables, so both go through the same checks
  // and differ just where the VOB is measured.
  for (const std::string name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
    SCOPED_TRACE(name);
    auto report = AnalyzeFileWithOptions(Context::Background(), (videoTS() / name).string(), {});
    ASSERT_TRUE(report.has_value()) << report.error().Message();
    const std::vector<const Stream*> menus = ofKind(*report, "Menu");
    // Fatal on a mismatch, because the loop uses one index for the menus and for the authored
    // titles, which also fixes their order.
    ASSERT_EQ(menus.size(), kLayout.titles.size());
    double total = 0;
    for (size_t i = 0; i < menus.size(); ++i) {
      const testing::DVDTitleLayout& t = kLayout.titles[i];
      const double probed =
          std::stod(authoredProbe(testing::DVDTitleClip(dir_->Path(), i).string(), "format=duration"));
      // The canonical duration is in milliseconds and the probed one in seconds. A missing value
      // becomes "0" and fails the comparison, where an empty string would make stod throw.
      const double reported = std::stod(canonicalSeedValue(*menus[i], "Duration").value_or("0")) / 1000;
      EXPECT_NEAR(reported, probed, 0.1) << i;
      total += reported;
      const std::vector<int64_t> starts = chapterStarts(*menus[i]);
      ASSERT_EQ(starts.size(), t.chapters.size()) << i;
      // The layout holds chapter starts in seconds. The 100 ms of slack covers a chapter that
      // lands on a nearby point of the encoded video.
      for (size_t c = 0; c < starts.size(); ++c) EXPECT_NEAR(double(starts[c]), t.chapters[c] * 1000.0, 100) << c;
    }
    // The title set lasts as long as its titles together. Both sides come from the report, so 2 ms
    // for rounding is enough.
    EXPECT_NEAR(std::stod(canonicalSeedValue(report->General, "Duration").value_or("0")) / 1000, total, 0.002);

    const std::string vob = (videoTS() / "VTS_01_1.VOB").string();
    // The information file in its folder is measured over its VOB; its backup copy is not.
    const bool measured = name.ends_with(".IFO");
    const int64_t size = int64_t(std::filesystem::file_size(videoTS() / name));
    const int64_t vobSize = int64_t(std::filesystem::file_size(vob));
    // For the IFO the size is its own bytes plus those of the VOB; for the BUP it is its own bytes
    // alone.
    EXPECT_EQ(canonicalSeedValue(report->General, "FileSize").value_or(""),
              std::to_string(measured ? size + vobSize : size));
    // Source may be held as a canonical value or as text, so either counts. Only its presence is
    // compared with whether the VOB was measured.
    EXPECT_EQ(
        canonicalSeedValue(*menus[0], "Source").has_value() || canonicalSeedTextValue(*menus[0], "Source").has_value(),
        measured);
    const std::string kinds = authoredProbe(vob, "stream=codec_type");
    const std::vector<const Stream*> audio = ofKind(*report, "Audio");
    ASSERT_EQ(audio.size(), authoredLines(kinds, "audio"));
    for (size_t i = 0; i < audio.size(); ++i) {
      EXPECT_EQ(canonicalSeedValue(*audio[i], "Language").value_or(""), kLayout.audioLanguages[i]);
      EXPECT_EQ(canonicalSeedValue(*audio[i], "Format").value_or(""), "AC-3");
      // 189 is 0xBD, the private stream that carries DVD audio, and AC-3 substreams count from
      // 0x80, or 128. The second track is therefore "189-129".
      EXPECT_EQ(canonicalSeedValue(*audio[i], "ID").value_or(""), "189-" + std::to_string(128 + i));
    }
    const std::vector<const Stream*> text = ofKind(*report, "Text");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(authoredLines(kinds, "subtitle"), 1u);
    EXPECT_EQ(canonicalSeedValue(*text[0], "Language").value_or(""), kLayout.subtitleLanguage);
    const std::vector<const Stream*> video = ofKind(*report, "Video");
    ASSERT_EQ(video.size(), 1u);
    // The probe lists the widths in the whole VOB, and exactly one line must equal the width
    // reported for the video.
    EXPECT_EQ(authoredLines(authoredProbe(vob, "stream=width"), canonicalSeedValue(*video[0], "Width").value_or("")),
              1u);
    EXPECT_EQ(canonicalSeedValue(*video[0], "Standard").value_or(""), "PAL");
  }
}

// VIDEO_TS.IFO describes the disc's menus and not a title set, so its profile is "Menu" while no
// stream of kind Menu, which would list a title's chapters, may appear.
TEST_F(DVDAuthoredFolder, ManagerFileIsTheMenuDomain) {
  ASSERT_FALSE(videoTS().empty());
  auto report = AnalyzeFileWithOptions(Context::Background(), (videoTS() / "VIDEO_TS.IFO").string(), {});
  ASSERT_TRUE(report.has_value()) << report.error().Message();
  bool menuProfile = false;
  for (const Field& f : report->General.Fields) menuProfile |= f.Name == "Format profile" && f.Value == "Menu";
  EXPECT_TRUE(menuProfile);
  EXPECT_TRUE(ofKind(*report, "Menu").empty());
}

}  // namespace
}  // namespace pomex::darodirar::analyser

// A VIDEO_TS folder authored by dvdauthor whose title-set IFO is damaged, with and without a
// sound BUP copy. Where neither can be believed the report says so, naming both files, and holds
// only what the VOBs hold, checked against ffprobe on the VOB.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/text_report.h"
#include "testing/dvd_title_disc.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

namespace fs = std::filesystem;

// The counterpart of the report in these tests: one bare value per line, read from the VOB by a
// tool that does not use the IFO.
std::string probe(const fs::path& path, const std::string& entries) {
  ProcessResult out;
  testing::RunToolOk({"ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1:nk=1", path.string()},
                     &out);
  return out.stdout_text;
}

// Report order is kept, so comparing two lists checks the number and the order of the streams as
// well as their kinds.
std::vector<std::string> kinds(const Report& r) {
  std::vector<std::string> out;
  for (const Stream& s : r.Streams) out.push_back(s.Kind);
  return out;
}

// Looks among the displayed fields, and the label must match to the letter, including the leading
// space of " General compliance". An absent field gives an empty string, which the tests take to
// mean that no error was reported.
std::string generalText(const Report& r, std::string_view label) {
  for (const Field& f : r.General.Fields)
    if (f.Name == label) return f.Value;
  return "";
}

enum class damage { garbage, zeroed };

// Overwrites the file where it lies, so it must be given a copy and not the shared disc.
void spoil(const fs::path& file, damage how) {
  testing::SpoilDVDInfoFile(file, how == damage::zeroed ? testing::DVDInfoDamage::Zeroed
                                                        : testing::DVDInfoDamage::Garbage);
}

// The disc is authored once with a single title. Each test damages its own copy, which leaves the
// original sound for comparison.
class DVDDamagedIFO : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    testing::DVDTitleDiscLayout layout;
    layout.titles = {testing::DVDTitleLayout{1, {0}}};
    layout.subtitleLanguage = "fr";
    videoTS_ = testing::BuildDVDTitleDisc(dir_->Path(), layout);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // A copy of the disc with the named files spoilt.
  static fs::path damagedCopy(const std::string& name, damage how, std::vector<std::string> files) {
    // Each call needs a name of its own, because the copy below does not overwrite and would throw
    // on files that already exist.
    const fs::path copy = dir_->Join(name + "/VIDEO_TS");
    // Only the parent is made here; the recursive copy creates VIDEO_TS itself.
    fs::create_directories(copy.parent_path());
    fs::copy(videoTS_, copy, fs::copy_options::recursive);
    for (const std::string& f : files) spoil(copy / f, how);
    return copy;
  }

  static std::unique_ptr<testing::TempDir> dir_;
  static fs::path videoTS_;
};

std::unique_ptr<testing::TempDir> DVDDamagedIFO::dir_;
fs::path DVDDamagedIFO::videoTS_;

// Both copies are spoilt the same way in each case, so no table can be believed and the VOB is the
// one source left. The case runs once for each kind of damage, as each is detected for a different
// reason.
TEST_F(DVDDamagedIFO, BothCopiesDamagedAreNamedAndOnlyTheVOBsStreamsReported) {
  ASSERT_FALSE(videoTS_.empty());
  // The reason is part of the expected message, so a change of its wording in the analyser must be
  // repeated here.
  struct Case {
    damage how;
    std::string why;
  };
  const std::vector<Case> cases = {
      {damage::garbage, "the file ends early, PGCI sector outside file"},
      {damage::zeroed, "it does not begin as an IFO file does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path ts =
        damagedCopy(c.how == damage::garbage ? "garbage" : "zeroed", c.how, {"VTS_01_0.IFO", "VTS_01_0.BUP"});
    auto report = AnalyzeFileWithOptions(Context::Background(), (ts / "VTS_01_0.IFO").string(), {});
    ASSERT_TRUE(report) << report.error().Message();
    EXPECT_EQ(generalText(*report, "Conformance errors"), "Yes");
    // The message names the file that was opened first and then its copy, each with its own
    // reason.
    EXPECT_EQ(generalText(*report, " General compliance"),
              "VTS_01_0.IFO is damaged (" + c.why + ") and so is its copy VTS_01_0.BUP (" + c.why + ")");
    const std::string text = RenderTextWithOptions({*report}, "");
    // The heading must stand above its detail. The rendered report is attached to the failure
    // message.
    EXPECT_LT(text.find("Conformance errors"), text.find(" General compliance")) << text;
    EXPECT_NE(RenderJSON({*report}).find("\"ConformanceErrors\""), std::string::npos);

    // The streams the VOB holds, and nothing the tables claim: no languages, no chapters.
    const fs::path vob = ts / "VTS_01_1.VOB";
    // The expected kinds follow the probe's stream order. Codec types other than these three add
    // nothing to the list.
    std::vector<std::string> want;
    std::istringstream probed(probe(vob, "stream=codec_type"));
    for (std::string line; std::getline(probed, line);) {
      if (line == "video") want.push_back("Video");
      if (line == "audio") want.push_back("Audio");
      if (line == "subtitle") want.push_back("Text");
    }
    EXPECT_EQ(kinds(*report), want) << text;
    for (const Stream& s : report->Streams) EXPECT_FALSE(canonicalSeedValue(s, "Language").has_value()) << s.Kind;
    // With the tables unusable the duration has to come from the VOB, and so is compared with the
    // probe.
    const double seconds = std::stod(probe(vob, "format=duration"));
    const double reported = std::stod(canonicalSeedValue(report->General, "Duration").value_or("0")) / 1000;
    EXPECT_NEAR(reported, seconds, 0.1) << text;
    // The size covers the opened IFO and the VOB, but not the BUP, though that was consulted too.
    EXPECT_EQ(canonicalSeedValue(report->General, "FileSize").value_or(""),
              std::to_string(fs::file_size(ts / "VTS_01_0.IFO") + fs::file_size(vob)));

    // The copy read on its own is named alone, and vouches for no stream.
    auto copy = AnalyzeFileWithOptions(Context::Background(), (ts / "VTS_01_0.BUP").string(), {});
    ASSERT_TRUE(copy) << copy.error().Message();
    EXPECT_EQ(generalText(*copy, " General compliance"), "VTS_01_0.BUP is damaged (" + c.why + ")");
    // Opened as the BUP, the report does not draw on the VOBs, so with its tables damaged no
    // stream is left to list.
    EXPECT_TRUE(copy->Streams.empty()) << RenderTextWithOptions({*copy}, "");
  }
}

// A damaged IFO beside a sound copy is no damaged title set: the copy vouches for it.
TEST_F(DVDDamagedIFO, SoundCopyVouchesForTheTitleSet) {
  ASSERT_FALSE(videoTS_.empty());
  // Only the IFO is zeroed. Its BUP stays intact, and that alone must keep the conformance error
  // out of the report.
  const fs::path ts = damagedCopy("ifo-only", damage::zeroed, {"VTS_01_0.IFO"});
  auto report = AnalyzeFileWithOptions(Context::Background(), (ts / "VTS_01_0.IFO").string(), {});
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_EQ(generalText(*report, "Conformance errors"), "");
  // The untouched disc is the control: it must raise no error, so that the errors expected in the
  // other test come from the damage.
  auto sound = AnalyzeFileWithOptions(Context::Background(), (videoTS_ / "VTS_01_0.IFO").string(), {});
  ASSERT_TRUE(sound) << sound.error().Message();
  EXPECT_EQ(generalText(*sound, "Conformance errors"), "");
  // Language and chapter tables are readable here, so a Menu stream follows the three streams held
  // by the VOB.
  EXPECT_EQ(kinds(*sound), (std::vector<std::string>{"Video", "Audio", "Text", "Menu"}));
}

}  // namespace
}  // namespace pomex::darodirar::analyser

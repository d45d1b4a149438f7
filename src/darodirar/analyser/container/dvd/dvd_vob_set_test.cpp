/*
 * Checks the DVD name rules, the folder lookups and the stream ID parsing. The name and ID tests
 * run over literal tables and need no files, while the set, plan and backup tests build folders in
 * temporary directories and tell from sizes, spellings or first bytes which files were picked.
 * Some tests write two names that differ only in case, so they need a file system that keeps both.
 * Each test makes its own fixtures, so their order does not matter.
 */
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"

#include "darodirar/analyser/container/dvd/dvd_title_set_measure.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/dvd_menu_disc.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

TEST(DVDVOBNames, TitleAndMenuPaths) {
  struct Case {
    std::string path;
    bool title;
    bool menu;
  };
  // Each row states both answers, so a title path is also checked not to pass as a menu.
  // "VTS_1_1.VOB" is one character too short and "VTS_01_10.VOB" one too long, and the bare name
  // fails because no folder is named.
  const Case cases[] = {
      {"/d/VIDEO_TS/VTS_01_1.VOB", true, false},
      {"/d/video_ts/vts_01_1.vob", true, false},
      {"/d/Video_TS/VTS_99_9.VOB", true, false},
      {"/d/VIDEO_TS/VTS_01_0.VOB", false, true},
      {"/d/VTS/VTS_01_1.VOB", false, false},
      {"/d/VIDEO_TS/VTS_1_1.VOB", false, false},
      {"/d/VIDEO_TS/VIDEO_TS.VOB", false, true},
      {"/d/VIDEO_TS/vts_07_0.vob", false, true},
      {"/d/VIDEO_TS/VIDEO_TS.IFO", false, false},
      {"/d/VIDEO_TS/VTS_01_10.VOB", false, false},
      {"VTS_01_1.VOB", false, false},
      {"/d/VIDEO_TS/x/../VTS_01_2.VOB", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDVDTitleVOBPath(c.path), c.title) << c.path;
    EXPECT_EQ(isDVDMenuVOBPath(c.path), c.menu) << c.path;
  }
  EXPECT_TRUE(isDVDVideoTSPath("rel/video_ts/VTS_01_0.IFO"));
  EXPECT_FALSE(isDVDVideoTSPath("/d/VIDEO_TS/"));
}

// The four zeros have different causes: a real part 0, too few pieces between underscores, the
// wrong suffix, and a last piece that is not a number.
TEST(DVDVOBNames, VOBIndex) {
  EXPECT_EQ(dvdVOBIndex("/a/VTS_01_3.VOB"), 3);
  EXPECT_EQ(dvdVOBIndex("/a/vts_02_0.vob"), 0);
  EXPECT_EQ(dvdVOBIndex("/a/VIDEO_TS.VOB"), 0);
  EXPECT_EQ(dvdVOBIndex("/a/VTS_01_1.IFO"), 0);
  EXPECT_EQ(dvdVOBIndex("/a/VTS_01_x.VOB"), 0);
}

TEST(DVDVOBSet, ListsTitleVOBsOfTheSet) {
  testing::TempDir dir;
  dir.WriteFile("VIDEO_TS/VTS_01_2.VOB", std::string(20, 'b'));
  dir.WriteFile("VIDEO_TS/VTS_01_1.VOB", std::string(10, 'a'));
  // The remaining files each break one rule: part 0, another set number, the wrong suffix, and a
  // part of two digits.
  dir.WriteFile("VIDEO_TS/VTS_01_0.VOB", "menu");
  dir.WriteFile("VIDEO_TS/VTS_02_1.VOB", "other set");
  dir.WriteFile("VIDEO_TS/VTS_01_1.BUP", "not a VOB");
  dir.WriteFile("VIDEO_TS/VTS_01_10.VOB", "past nine");
  const std::string folder = dir.Join("VIDEO_TS").string() + "/";

  // No such IFO is written; its name alone supplies the set number. The total of 30 is the 10 and
  // 20 bytes of parts 1 and 2.
  const dvdTitleSet set = dvdTitleSetVOBs(folder + "VTS_01_0.IFO");
  EXPECT_EQ(set.paths, (std::vector<std::string>{folder + "VTS_01_1.VOB", folder + "VTS_01_2.VOB"}));
  EXPECT_EQ(set.totalSize, 30);
  // Any file of the set names it, in any case.
  EXPECT_EQ(dvdTitleSetVOBs(folder + "vts_01_2.vob").paths, set.paths);
  // Three ways to an empty set: a name without the "VTS_" prefix, one without the underscore after
  // VTS, and a folder that does not exist.
  EXPECT_TRUE(dvdTitleSetVOBs(folder + "VIDEO_TS.IFO").paths.empty());
  EXPECT_TRUE(dvdTitleSetVOBs(folder + "VTS01.IFO").paths.empty());
  EXPECT_TRUE(dvdTitleSetVOBs(dir.Join("missing/VTS_01_1.VOB").string()).paths.empty());
}

TEST(DVDVOBSet, CaseVariantsGapsAndLinks) {
  testing::TempDir dir;
  // The sizes 1, 2 and 4 add up differently for each choice of files, so a total of 7 proves that
  // exactly these three were counted.
  dir.WriteFile("VIDEO_TS/vts_03_1.vob", std::string(1, 'a'));
  dir.WriteFile("VIDEO_TS/VTS_03_1.VOB", std::string(2, 'a'));
  dir.WriteFile("VIDEO_TS/Vts_03_4.Vob", std::string(4, 'a'));  // parts 2 and 3 missing
  const std::filesystem::path outside = dir.WriteFile("elsewhere.vob", std::string(1000, 'x'));
  // The link and the directory below carry valid title VOB names, so only their kind can keep them
  // out. Following the link would add 1000 bytes to the total.
  std::filesystem::create_symlink(outside, dir.Join("VIDEO_TS/VTS_03_5.VOB"));
  std::filesystem::create_directory(dir.Join("VIDEO_TS/VTS_03_6.VOB"));
  const std::string folder = dir.Join("VIDEO_TS").string() + "/";

  const dvdTitleSet set = dvdTitleSetVOBs(folder + "VTS_03_0.IFO");
  // Both spellings of part 1 are files of the folder; byte order keeps upper case first.
  EXPECT_EQ(set.paths,
            (std::vector<std::string>{folder + "VTS_03_1.VOB", folder + "vts_03_1.vob", folder + "Vts_03_4.Vob"}));
  EXPECT_EQ(set.totalSize, 7);
}

TEST(DVDVOBSet, MeasurePlan) {
  testing::TempDir dir;
  dir.WriteFile("VIDEO_TS/VTS_01_0.IFO", std::string(100, 'i'));
  dir.WriteFile("VIDEO_TS/VTS_01_1.VOB", std::string(10, 'a'));
  dir.WriteFile("VIDEO_TS/VTS_01_2.VOB", std::string(20, 'b'));
  dir.WriteFile("VIDEO_TS/VTS_02_0.IFO", std::string(100, 'i'));
  const std::string ifo = dir.Join("VIDEO_TS/VTS_01_0.IFO").string();

  // The folder holds no .BUP; the flag alone tells the planner that there is one. The set size
  // adds the 100 bytes of the IFO to the VOB bytes read: 100 + 30 here, and 100 + 10 in the plan
  // without a backup.
  const dvdTitleSetVOBPlan backed = planDVDTitleSetVOBs(ifo, true);
  EXPECT_EQ(backed.paths.size(), 2u);
  EXPECT_EQ(backed.total, 30);
  EXPECT_EQ(backed.setSize, 130);
  // Without the backup copy only the first VOB is read, and only its bytes count.
  const dvdTitleSetVOBPlan alone = planDVDTitleSetVOBs(ifo, false);
  EXPECT_EQ(alone.paths, std::vector<std::string>{dir.Join("VIDEO_TS/VTS_01_1.VOB").string()});
  EXPECT_EQ(alone.total, 10);
  EXPECT_EQ(alone.setSize, 110);
  // This set has an IFO but no title VOB, so nothing is planned even with the flag set.
  EXPECT_TRUE(planDVDTitleSetVOBs(dir.Join("VIDEO_TS/VTS_02_0.IFO").string(), true).paths.empty());
}

TEST(DVDBackup, MatchingBackupData) {
  const std::string ifo = "DVDVIDEO-VTS" + std::string(18, '\x01');
  struct Case {
    std::string name;
    std::string content;
    bool folder;
    bool found;
  };
  // The first row is found although its case differs from the name asked for. The second has 11
  // bytes, one below the minimum; the third is long enough at 30 bytes but has the manager's
  // signature; the last is a folder with the right name.
  const Case cases[] = {
      {"vts_01_0.bup", ifo, false, true},
      {"VTS_01_0.BUP", "DVDVIDEO-VT", false, false},
      {"VTS_01_0.BUP", "DVDVIDEO-VMG" + std::string(18, '\0'), false, false},
      {"VTS_01_0.BUP", "", true, false},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh directory, since three of them use the same name, once for a folder.
    testing::TempDir dir;
    if (c.folder) {
      std::filesystem::create_directories(dir.Join("VIDEO_TS/" + c.name));
    } else {
      dir.WriteFile("VIDEO_TS/" + c.name, c.content);
    }
    const std::optional<std::vector<uint8_t>> got = dvdMatchingBackupData(dir.Join("VIDEO_TS/VTS_01_0.IFO").string());
    EXPECT_EQ(got.has_value(), c.found) << c.name << " " << c.content.size();
    // Testing got as well keeps a failed expectation above from leading to a read of an empty
    // optional.
    if (c.found && got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), c.content);
    }
  }
}

TEST(DVDBackup, FirstNameInByteOrderDecides) {
  testing::TempDir dir;
  // Upper case sorts first in byte order, so this file decides and is refused for its signature.
  // The second file would be accepted and even matches the spelling asked for, which shows that
  // the search does not go on to it.
  dir.WriteFile("VIDEO_TS/VTS_01_0.BUP", "DVDVIDEO-VMG plus");
  dir.WriteFile("VIDEO_TS/vts_01_0.bup", "DVDVIDEO-VTS plus");
  EXPECT_FALSE(dvdMatchingBackupData(dir.Join("VIDEO_TS/vts_01_0.ifo").string()).has_value());

  testing::TempDir linked;
  // The target has a valid signature and enough bytes, so being a link is the only reason left to
  // refuse it.
  const std::filesystem::path real = linked.WriteFile("real.bup", "DVDVIDEO-VTS and more");
  std::filesystem::create_directory(linked.Join("VIDEO_TS"));
  std::filesystem::create_symlink(real, linked.Join("VIDEO_TS/VTS_01_0.BUP"));
  EXPECT_FALSE(dvdMatchingBackupData(linked.Join("VIDEO_TS/VTS_01_0.IFO").string()).has_value());
}

TEST(DVDBackup, AuthoredDisc) {
  testing::TempDir dir;
  testing::DVDMenuDiscLayout layout = testing::StandardDVDMenuDisc();
  layout.pal = true;
  const std::filesystem::path videoTS = testing::BuildDVDMenuDisc(dir.Path(), layout);
  // Stops here if building the disc recorded a failure, before files that may not exist are read.
  ASSERT_FALSE(HasFailure());
  const std::string ifo = dir.ReadFile((videoTS / "VTS_01_0.IFO").lexically_relative(dir.Path()).string());
  const std::optional<std::vector<uint8_t>> backup = dvdMatchingBackupData((videoTS / "VTS_01_0.IFO").string());
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(std::string(backup->begin(), backup->end()), ifo);

  // Only the case changes, so the path returned must carry the new spelling from the folder and
  // not one built from the IFO name.
  std::filesystem::rename(videoTS / "VTS_01_1.VOB", videoTS / "vts_01_1.vob");
  const dvdTitleSet set = dvdTitleSetVOBs((videoTS / "VTS_01_0.IFO").string());
  ASSERT_EQ(set.paths.size(), 1u);
  EXPECT_EQ(set.paths[0], (videoTS / "vts_01_1.vob").string());
  EXPECT_EQ(set.totalSize, int64_t(std::filesystem::file_size(videoTS / "vts_01_1.vob")));
  // Without this check, an empty VOB would satisfy the size comparison above.
  EXPECT_GT(set.totalSize, 0);
}

TEST(DVDStreamIdentity, Parts) {
  struct Case {
    std::string id;
    dvdStreamIdentity want;
  };
  // The failing rows fix what remains set: "189-" and "189-y" keep the stream number and
  // hasSubstream, while "x-128" fails on its first half and leaves the defaults, hasSubstream
  // included.
  const Case cases[] = {
      {"189-128", {189, 128, true, true}}, {"189 (0xBD)-128 (0x80)", {189, 128, true, true}},
      {"224", {224, 0, false, true}},      {"189-", {189, 0, true, false}},
      {"x-128", {0, 0, false, false}},     {"189-y", {189, 0, true, false}},
  };
  for (const Case& c : cases) {
    const dvdStreamIdentity got = dvdPayloadStreamIdentity(c.id);
    EXPECT_EQ(got.streamID, c.want.streamID) << c.id;
    EXPECT_EQ(got.substreamID, c.want.substreamID) << c.id;
    EXPECT_EQ(got.hasSubstream, c.want.hasSubstream) << c.id;
    EXPECT_EQ(got.ok, c.want.ok) << c.id;
  }
  EXPECT_EQ(dvdPrivateSubstreamID("189-32"), 32);
  EXPECT_EQ(dvdPrivateSubstreamID("189-33 (0x21)"), 33);
  EXPECT_FALSE(dvdPrivateSubstreamID("224").has_value());
  EXPECT_FALSE(dvdPrivateSubstreamID("189-").has_value());
}

}  // namespace
}  // namespace pomex::darodirar::analyser

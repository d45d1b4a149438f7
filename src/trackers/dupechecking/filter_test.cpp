/*
 * Checks the duplicate filter end to end through FilterDupes, then the matching helpers one by
 * one. Most filter tests start from the same 1080p encode built by movie(), change a few fields
 * and compare what is kept or recorded. The tracker name passed to run selects the rules, and the
 * tests register none themselves, so expected results depend on the rules each tracker has. Only
 * the file size test touches the disk, in a temporary folder.
 */
#include "trackers/dupechecking/filter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace pomex::trackers::dupechecking {
namespace {

// Link and ID are derived from the name, so a test can tell which entry was recorded, as
// TrumpableOnAither does with "id-" plus the name.
api::DupeEntry entry(std::string name, std::vector<std::string> files = {}, int64_t count = 0) {
  api::DupeEntry e;
  e.Name = std::move(name);
  e.Files = std::move(files);
  e.FileCount = count;
  // The name is still needed here, which holds because it was moved into e.Name and is read from
  // there.
  e.Link = "https://t.example/" + e.Name;
  e.ID = "id-" + e.Name;
  return e;
}

// The baseline that the cases edit: one file, no disc type, no HDR and no season. Changing a field
// here shifts the meaning of nearly every filter case.
api::PreparedMetadata movie() {
  api::PreparedMetadata m;
  m.SourcePath = "/m/Movie.2020.1080p.BluRay.x264-GRP.mkv";
  // Written with "DD+" on purpose for the exact name cases below, whose entries spell it "DDP".
  m.ReleaseName = "Movie 2020 1080p BluRay DD+ 5.1 x264-GRP";
  m.Release.Resolution = "1080p";
  m.Type = "ENCODE";
  m.Tag = "-GRP";
  m.FileList = {"/m/Movie.2020.1080p.BluRay.x264-GRP.mkv"};
  m.ExternalIDs.Category = "MOVIE";
  return m;
}

// Keeps the filter's order, so comparing the result with a list also checks that entries are not
// rearranged.
std::vector<std::string> keptNames(const filterResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.kept) out.push_back(e.Name);
  return out;
}

filterResult run(const std::vector<api::DupeEntry>& raw, const api::PreparedMetadata& m, std::string_view tracker) {
  return FilterDupes(raw, m, tracker, config::Config{}, nullptr);
}

TEST(Filter, NoEntries) {
  auto r = run({}, movie(), "BLU");
  EXPECT_TRUE(r.kept.empty());
  EXPECT_EQ(r.match, api::DupeMatch{});
}

TEST(Filter, FileNameMatches) {
  // Equal names ignoring case with an equal file count keep the entry.
  auto r = run({entry("Other.Name.1080p.WEB-DL", {"movie.2020.1080p.bluray.x264-grp.MKV"}, 1)}, movie(), "BLU");
  // The entry's own name says WEB-DL, which would drop it against an encode; the file match keeps
  // it all the same.
  EXPECT_EQ(keptNames(r).size(), 1u);
  EXPECT_EQ(r.match.MatchedReason, "filename");
  EXPECT_EQ(r.match.FileCountMatch, 1);
  EXPECT_EQ(r.match.FilenameMatch, "Other.Name.1080p.WEB-DL");

  // MTV matches a listed file contained in the local name.
  auto mtv = run({entry("Pack.720p.WEB-DL", {"x264-GRP.mkv"}, 1)}, movie(), "MTV");
  // "x264-GRP.mkv" is the tail of the release's file name. The entry is kept although its name
  // gives another resolution and source.
  EXPECT_EQ(mtv.kept.size(), 1u);
  EXPECT_EQ(mtv.match.MatchedReason, "filename");
  // Elsewhere the containment is no match: the entry then falls to the source rule (web).
  auto blu = run({entry("Pack.720p.WEB-DL", {"x264-GRP.mkv"}, 1)}, movie(), "BLU");
  EXPECT_TRUE(blu.kept.empty());
  EXPECT_EQ(blu.match.MatchedReason, "");

  // A name match without the file count records the match but the entry goes on (and is dropped
  // here by the resolution rule).
  auto three = run({entry("Movie.2020.720p.BluRay.x264-GRP", {"Movie.2020.1080p.BluRay.x264-GRP.mkv", "a", "b"}, 3)},
                   movie(), "BLU");
  // The entry lists 3 files against the release's 1, so the equal name is recorded without
  // settling the outcome.
  EXPECT_TRUE(three.kept.empty());
  EXPECT_EQ(three.match.MatchedReason, "filename");
  EXPECT_EQ(three.match.MatchedName, "Movie.2020.720p.BluRay.x264-GRP");
}

TEST(Filter, EntryRulesTable) {
  // One row per rule. Each row runs alone with a single entry, so kept means exactly one entry
  // left and otherwise none.
  struct Case {
    const char* name;
    std::string tracker;
    // Changes the baseline release before the run; nullptr leaves it as it is.
    std::function<void(api::PreparedMetadata&)> edit;
    api::DupeEntry e;
    bool kept;
  };
  // Sets SizeKnown along with the bytes, so that the size counts as given rather than absent.
  auto sized = [](api::DupeEntry e, int64_t bytes) {
    e.SizeBytes = bytes;
    e.SizeKnown = true;
    return e;
  };
  auto flagged = [](api::DupeEntry e, std::vector<std::string> flags) {
    e.Flags = std::move(flags);
    return e;
  };
  const std::vector<Case> cases = {
      {"same film same resolution", "BLU", nullptr, entry("Movie.2020.1080p.BluRay.x264-OTHER"), true},
      {"other resolution", "BLU", nullptr, entry("Movie.2020.720p.BluRay.x264-OTHER"), false},
      {"web entry against an encode", "BLU", nullptr, entry("Movie.2020.1080p.WEB-DL.DDP5.1-X"), false},
      {"remux entry against an encode", "BLU", nullptr, entry("Movie.2020.1080p.BluRay.REMUX.AVC-X"), false},
      {"HDR entry against SDR", "BLU", nullptr, entry("Movie.2020.1080p.BluRay.HDR.x265-X"), false},
      {"DV flag entry against HDR encode", "BLU", [](api::PreparedMetadata& m) { m.HDR = "HDR10"; },
       flagged(entry("Movie.2020.1080p.BluRay.x265-X"), {"DV"}), true},
      {"HDR 1080p release keeps 2160p", "BLU", [](api::PreparedMetadata& m) { m.HDR = "HDR"; },
       entry("Movie.2020.2160p.BluRay.x265-X"), true},
      {"repack drops the group's own release", "BLU",
       [](api::PreparedMetadata& m) { m.ReleaseName = "Movie 2020 1080p BluRay REPACK x264-GRP"; },
       entry("Movie.2020.1080p.BluRay.x264-GRP"), false},
      {"webdl release drops hdtv", "BLU",
       [](api::PreparedMetadata& m) {
         m.Type = "WEBDL";
         m.ReleaseName = "Movie 2020 1080p WEB-DL-GRP";
       },
       entry("Movie.2020.1080p.HDTV.x264-X"), false},
      {"webdl release keeps web", "BLU",
       [](api::PreparedMetadata& m) {
         m.Type = "WEBDL";
         m.ReleaseName = "Movie 2020 1080p WEB-DL-GRP";
       },
       entry("Movie.2020.1080p.WEB-DL.DDP5.1-X"), true},
      {"BHD exact name with DD+ written DDP", "BHD", nullptr, entry("Movie 2020 1080p BluRay DDP 5.1 x264-GRP"), true},
      {"MTV exact name", "MTV", nullptr, entry("Movie.2020.1080p.BluRay.DDP5.1.x264-GRP"), true},
      {"disc: one-file entry dropped", "BLU", [](api::PreparedMetadata& m) { m.DiscType = "BDMV"; },
       entry("Movie.2020.1080p.BluRay.AVC-X", {}, 1), false},
      {"disc: same size kept", "BLU",
       [](api::PreparedMetadata& m) {
         // The entry has a single file like the one in the case before, which is dropped; here
         // both sizes are 5000, and the equal size keeps it.
         m.DiscType = "BDMV";
         m.SourceSize = 5000;
       },
       sized(entry("Movie.2020.1080p.BluRay.AVC-X.iso", {}, 1), 5000), true},
      {"disc: file extension dropped", "BLU", [](api::PreparedMetadata& m) { m.DiscType = "BDMV"; },
       entry("Movie.2020.1080p.BluRay.mkv"), false},
      {"SD release keeps HD on BHD", "BHD",
       [](api::PreparedMetadata& m) {
         // The entry is 1080p against a 480p release, so it stays only through the rule that sets
         // SD releases against HD entries.
         m.Release.Resolution = "480p";
         m.Source = "DVD";
       },
       entry("Movie.2020.1080p.WEB-DL-X"), true},
      {"DVD disc on AITHER without the tag", "AITHER",
       [](api::PreparedMetadata& m) {
         // The entry ends in another group than the release's "-GRP", which is what drops a DVD
         // disc's entry on this tracker.
         m.DiscType = "DVD";
         m.Release.Resolution = "";
       },
       entry("Movie.2020.NTSC.DVD9-OTHER"), false},
      {"resolution test counts letter case", "BLU", nullptr, entry("Movie.2020.1080P.BluRay.x264-X"), false},
      {"disc: m2ts kept", "BLU", [](api::PreparedMetadata& m) { m.DiscType = "BDMV"; }, entry("00001.m2ts", {}, 3),
       true},
      {"DVD disc keeps HD entries on BLU", "BLU", [](api::PreparedMetadata& m) { m.DiscType = "DVD"; },
       entry("Movie.1999.1080p.BluRay", {}, 5), true},
      {"DVD disc: no HD exception on BHD", "BHD",
       [](api::PreparedMetadata& m) {
         m.DiscType = "DVD";
         m.ReleaseName = "Movie 1999 NTSC DVD9 REMUX-GRP";
       },
       entry("Movie.1999.1080p.BluRay", {}, 5), false},
      {"RF single entry of another group", "RF", nullptr, entry("Movie.2020.1080p.BluRay.x264-OTHER"), false},
      {"RF single entry of the group", "RF", nullptr, entry("Movie.2020.1080p.BluRay.x264-GRP"), true},
      {"x264 at least 20% larger than the one listed", "AITHER",
       [](api::PreparedMetadata& m) {
         // 1200 against 1000 is exactly 20% larger, so this pins the limit itself as already large
         // enough to drop the entry.
         m.VideoEncode = "x264";
         m.SourceSize = 1200;
       },
       sized(entry("Movie.2020.1080p.BluRay.x264-OTHER"), 1000), false},
      {"x264 within 20%", "AITHER",
       [](api::PreparedMetadata& m) {
         // 1100 against 1000 is only 10% larger, so the entry remains a dupe.
         m.VideoEncode = "x264";
         m.SourceSize = 1100;
       },
       sized(entry("Movie.2020.1080p.BluRay.x264-OTHER"), 1000), true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one row's edits from reaching the next.
    api::PreparedMetadata m = movie();
    if (c.edit) c.edit(m);
    // Has to follow the edit, since that is where a row sets the disc type. Disc releases then run
    // without a file list.
    if (!m.DiscType.empty()) m.FileList.clear();
    auto r = run({c.e}, m, c.tracker);
    // The row's name is printed on failure, because all rows share this one check.
    EXPECT_EQ(r.kept.size(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(Filter, SeriesEpisodesAndPacks) {
  api::PreparedMetadata m = movie();
  m.ExternalIDs.Category = "TV";
  m.ReleaseName = "Show S01E05 1080p BluRay x264-GRP";
  // resolveSeasonEpisode turns these numbers into "S1" and "E5", so the test also relies on
  // patterns that accept the zeros in "S01E05".
  m.SeasonInt = 1;
  m.EpisodeInt = 5;
  m.FileList = {"/s/Show.S01E05.1080p.BluRay.x264-GRP.mkv"};
  auto r = run({entry("Show.S01E05.1080p.BluRay.x264-X"), entry("Show.S01.1080p.BluRay.x264-X"),
                entry("Show.S01E06.1080p.BluRay.x264-X"), entry("Show.S02.1080p.BluRay.x264-X")},
               m, "BLU");
  // The same episode and the pack of its season stay; episode 6 and the pack of season 2 go.
  EXPECT_EQ(keptNames(r),
            (std::vector<std::string>{"Show.S01E05.1080p.BluRay.x264-X", "Show.S01.1080p.BluRay.x264-X"}));
  // The pack is reported as well as kept, and it is the one of season 1, not the other pack in the
  // list.
  EXPECT_TRUE(r.match.SeasonPackExists);
  EXPECT_EQ(r.match.SeasonPackName, "Show.S01.1080p.BluRay.x264-X");
}

TEST(Filter, TrumpableOnAither) {
  api::DupeEntry t = entry("Movie.2020.720p.BluRay.x264-X");
  t.Trumpable = true;
  // The name says 720p while this field says 1080p. The field makes the entry count as trumpable
  // for the 1080p release, and the name then drops it.
  t.Res = "1080p";
  auto r = run({t}, movie(), "AITHER");
  EXPECT_EQ(r.match.TrumpableID, "id-Movie.2020.720p.BluRay.x264-X");
  EXPECT_EQ(r.match.MatchedReason, "trumpable_id");
  EXPECT_TRUE(r.kept.empty());  // recorded, then dropped by the resolution rule
  // The same entry on a tracker without the trumpable rule leaves no ID behind.
  auto blu = run({t}, movie(), "BLU");
  EXPECT_EQ(blu.match.TrumpableID, "");
}

TEST(FilterMatching, Names) {
  EXPECT_EQ(normalizeFilename("  "), "");
  EXPECT_EQ(normalizeFilename("Show.S01E05.WEB-DL"), "show s01e05 web -dl");
}

TEST(FilterMatching, HDR) {
  EXPECT_EQ(refineHDRTerms("DV HDR10"), (hdrTerms{"DV", "HDR"}));
  EXPECT_EQ(refineHDRTerms("HDR10+"), (hdrTerms{"HDR"}));
  EXPECT_TRUE(refineHDRTerms(" ").empty());
  api::DupeEntry flags;
  flags.Flags = {"DV", "Atmos"};
  // The flags win over the "hdr" in the name, and "Atmos" adds nothing.
  EXPECT_EQ(refineHDRFromEntry("movie hdr", flags), (hdrTerms{"DV"}));
  EXPECT_EQ(refineHDRFromEntry("movie 1999 dvdrip", api::DupeEntry{}), (hdrTerms{"DV"}));

  api::PreparedMetadata enc, web;
  enc.Type = "ENCODE";
  web.Type = "WEBDL";
  // On an encode DV counts as HDR, so the two sides agree.
  EXPECT_TRUE(hasMatchingHDR({"DV"}, {"HDR"}, "BLU", enc));
  // On a web release DV stays a term of its own and differs from HDR.
  EXPECT_FALSE(hasMatchingHDR({"DV"}, {"HDR"}, "BLU", web));
  // The same pair agrees here because this tracker's rules count DV as HDR on web releases too.
  EXPECT_TRUE(hasMatchingHDR({"DV"}, {"HDR"}, "ANT", web));
  // An entry with both terms is reduced to HDR, even on a web release.
  EXPECT_TRUE(hasMatchingHDR({"DV", "HDR"}, {"HDR"}, "BLU", web));
  // No terms means SDR, which never equals HDR.
  EXPECT_FALSE(hasMatchingHDR({}, {"HDR"}, "BLU", enc));
}

TEST(FilterMatching, SeasonEpisode) {
  struct Case {
    const char* name;
    const char* season;
    const char* episode;
    // First whether the name matches, then whether it looks like a pack.
    std::pair<bool, bool> want;
  };
  // The rows cover an exact episode, packs of the right and the wrong season, another episode, a
  // double episode, a season without an episode, no season at all, and dates. Names are given in
  // the lower case form with spaces that normalizeFilename produces.
  const std::vector<Case> cases = {
      {"show s01e05 1080p", "S01", "E05", {true, false}},
      {"show s01 1080p", "S01", "E05", {true, true}},
      {"show s02 1080p", "S01", "E05", {false, true}},
      {"show s01e06 1080p", "S01", "E05", {false, false}},
      {"show s01e05e06 1080p", "S01", "E06", {true, false}},
      {"show s01 1080p", "S01", "", {true, true}},
      {"show s01e01 1080p", "S01", "", {false, true}},
      {"show s01e01 1080p", "", "", {false, false}},
      {"show 2024 01 15 720p", "", "2024-01-15", {true, false}},
      {"show 2024 -01 -15 720p", "", "2024-01-15", {false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSeasonEpisodeMatch(c.name, c.season, c.episode), c.want) << c.name << " " << c.season << c.episode;
  }

  api::PreparedMetadata m;
  m.SeasonInt = 2;
  m.EpisodeStr = "5";
  // The season comes from the number and the episode from the text field; neither is padded.
  EXPECT_EQ(resolveSeasonEpisode(m), (std::pair<std::string, std::string>{"S2", "E5"}));
  api::PreparedMetadata daily;
  daily.DailyEpisodeDate = "2024-01-15";
  daily.ReleaseName = "Show.2024.01.15.1080p";
  // The date field fills the episode before the release name is read, and the name has no season
  // to offer.
  EXPECT_EQ(resolveSeasonEpisode(daily), (std::pair<std::string, std::string>{"", "2024-01-15"}));

  api::PreparedMetadata otw;
  // Without this category the check gives false before any name is compared.
  otw.ExternalIDs.Category = "TV";
  // The lower case tracker name must find the same rules as "OTW" in the lines below.
  EXPECT_TRUE(isSameSeasonEpisodeResolutionMismatch("otw", "Show.S01E07.720p.WEB-DL", "S01", "E05", otw, "1080p"));
  // A pack has no episode tag, so it is no mismatch.
  EXPECT_FALSE(isSameSeasonEpisodeResolutionMismatch("OTW", "Show.S01.720p", "S01", "E05", otw, "1080p"));
  EXPECT_FALSE(isSameSeasonEpisodeResolutionMismatch("OTW", "Show.S02E07.720p", "S01", "E05", otw, "1080p"));
  // The same name as in the first check, but this tracker's rules do not ask for the comparison.
  EXPECT_FALSE(isSameSeasonEpisodeResolutionMismatch("BLU", "Show.S01E07.720p", "S01", "E05", otw, "1080p"));
}

TEST(FilterMatching, PrimaryFileSize) {
  pomex::testing::TempDir dir;
  api::PreparedMetadata m;
  m.SourceSize = 77;
  m.VideoPath = dir.Path().string();
  EXPECT_EQ(resolvePrimaryFileSize(m), 77);  // a folder falls back
  { std::ofstream(dir.Path() / "v.mkv") << "12345"; }
  // The braces above close the stream, so all five bytes are on disk before the size is read.
  m.VideoPath = (dir.Path() / "v.mkv").string();
  // A real file's own size wins over the SourceSize of 77.
  EXPECT_EQ(resolvePrimaryFileSize(m), 5);
  api::PreparedMetadata disc;
  disc.DiscType = "BDMV";
  disc.SourceSize = 9;
  // With no video path, a disc gives 0 and its SourceSize of 9 is not used.
  EXPECT_EQ(resolvePrimaryFileSize(disc), 0);
}

}  // namespace
}  // namespace pomex::trackers::dupechecking

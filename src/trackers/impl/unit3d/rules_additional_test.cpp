/*
 * Calls the rule-set lookup, the resolution ranking and the site checks directly on hand-built
 * metadata, with no framework or server in between. Small builders make a file or disc release,
 * the tests vary copies of it, and most checks then run as rows of a table through RunCases. That
 * runner compares the verdict and the whole reason text, so rewording a reason in the rules fails
 * a row here. The last test sets metadata that passes against cancelled and expired contexts, to
 * show that each check looks at its context too.
 */
#include "trackers/impl/unit3d/rules_additional.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "trackers/impl/unit3d/meta_test.h"

namespace pomex::trackers::impl::unit3d::additional {
namespace {

using Check = std::function<trackers::ExtraCheckResult(const Context&, const Meta&, api::Logger*)>;

// Leaves DiscType empty, which makes the release a file and not a disc. The texts are stored
// exactly as given, so a row can pass " MKV " or "1080P" and test how a check itself treats blanks
// and case.
Meta File(std::string type, std::string container, std::string resolution) {
  Meta m;
  m.Type = std::move(type);
  m.Container = std::move(container);
  m.Release.Resolution = std::move(resolution);
  return m;
}
// Container and resolution stay empty. A disc row that passes therefore also shows that the check
// does not demand them of discs, as with the BDMV row of LUME.
Meta Disc(std::string discType) {
  Meta m;
  m.DiscType = std::move(discType);
  m.Type = "DISC";
  return m;
}

// The id " tOs " must find its set after trimming and case folding. Vector equality also fixes the
// order of the languages, not just their presence.
TEST(RulesForTest, LookupIgnoresCaseAndBlanksAndKnowsOnlyItsTrackers) {
  auto tos = RulesFor(" tOs ");
  ASSERT_TRUE(tos.has_value());
  EXPECT_TRUE(tos->RequireSceneNFO);
  ASSERT_TRUE(tos->Language.has_value());
  EXPECT_EQ(tos->Language->Languages, (std::vector<std::string>{"french", "fr", "fra", "fre"}));
  EXPECT_TRUE(tos->Language->AllowOriginal);
  EXPECT_FALSE(tos->Language->ApplyIfNonDisc);
  // An id of blanks trims to nothing and must find no set, just like an unlisted tracker. The
  // streamed id tells which one failed.
  for (const char* id : {"PTP", "AZ", "", "  ", "HDB"}) EXPECT_FALSE(RulesFor(id).has_value()) << id;
}

// Each row states only the fields that mark its tracker, so a field neither named in the row nor
// refused for all of them below can change unnoticed. The lambdas see a const set, which is why
// the DP row reads its map with at(): a missing "EVO" throws and fails the test.
TEST(RulesForTest, EveryListedTrackerHasItsFields) {
  struct Row {
    const char* id;
    std::function<bool(const trackers::RuleSet&)> holds;
  };
  const Row rows[] = {
      {"A4K", [](auto& r) { return r.Language && r.Language->ApplyIfNonDisc && r.Language->AllowOriginal && !r.ExtraCheck; }},
      {"AITHER", [](auto& r) { return r.RequireUniqueID && r.Language && r.Language->Languages.size() == 3; }},
      {"ANT", [](auto& r) { return r.RequireMovieOnly && !r.Language; }},
      {"BHD", [](auto& r) { return r.RequireValidMISetting && r.BlockAdult && r.AdultMessage == "Porn/xxx is not allowed at BHD." && r.ExtraCheck; }},
      {"BLU", [](auto& r) { return !r.BlockAdult && r.ExtraCheck; }},
      {"DP", [](auto& r) { return r.BlockSingleFileFolder && r.BlockHardcodedSubs && r.BlockGroupUnlessType.at("EVO") == std::vector<std::string>{"WEBDL"} && r.Language->Languages.size() == 14 && !r.Language->AllowOriginal; }},
      {"HHD", [](auto& r) { return r.BlockDVDRip; }},
      {"LST", [](auto& r) { return r.RequireValidMISetting && r.Language; }},
      {"LUME", [](auto& r) { return r.RequireValidMISetting && r.AdultMessage == "Porn is not allowed on LUME." && r.ExtraCheck; }},
      {"MNS", [](auto& r) { return r.BlockAdult && r.AdultMessage == "Adult content is not allowed"; }},
      {"NBL", [](auto& r) { return r.RequireTVOnly && r.Language->ApplyIfNonBDMV && !r.Language->ApplyIfNonDisc; }},
      {"OE", [](auto& r) { return r.BlockAdult && r.Language->ApplyIfNonDisc && !r.Language->AllowOriginal; }},
      {"OTW", [](auto& r) { return r.ExtraCheck && !r.Language; }},
      {"RAS", [](auto& r) { return r.Language->Languages.front() == "english" && r.Language->Languages.back() == "is"; }},
      {"RF", [](auto& r) { return r.RequireMovieOnly && r.AdultMessage == "Porn is not allowed"; }},
      {"RHD", [](auto& r) { return r.RequireSceneNFO && r.MinResolution == "720p" && r.BlockAdult && r.AdultMessage.empty() && r.Language->RequireAudio && !r.Language->RequireSubs && r.Language->Languages.size() == 5; }},
      {"SHRI", [](auto& r) { return r.ExtraCheck && !r.BlockAdult; }},
      {"SP", [](auto& r) { return r.MinResolution == "1080p" && r.BlockAdult; }},
      {"STC", [](auto& r) { return r.RequireTVOnly && r.BlockAdult; }},
      {"TIK", [](auto& r) { return r.RequireDiscOnly; }},
      {"TTR", [](auto& r) { return r.Language->Languages == std::vector<std::string>{"spanish", "es", "spa"} && r.ExtraCheck; }},
      {"ULCX", [](auto& r) { return r.RequireValidMISetting && r.BlockDVDRip && r.Language->ApplyIfNonDisc && r.ExtraCheck; }},
      {"ZNTH", [](auto& r) { return r.AdultMessage == "Porn/xxx is not allowed at ZNTH."; }},
  };
  for (const Row& row : rows) {
    auto set = RulesFor(row.id);
    // Stops the test at the first tracker without a set, because the next lines dereference it.
    ASSERT_TRUE(set.has_value()) << row.id;
    EXPECT_TRUE(row.holds(*set)) << row.id;
    // These rules belong to the framework but no tracker listed here may switch them on. They
    // share one expectation, so a failure names the tracker and not the field. RequireBoth is read
    // only when the set has a language rule.
    EXPECT_FALSE(set->RequireAudioLanguages || !set->RequireHEVCForTypes.empty() || set->BlockExternalSubs ||
                 !set->BlockGroups.empty() || (set->Language && set->Language->RequireBoth))
        << row.id;
  }
}

// Changes one DP set and then looks DP up again. If both calls shared their tables, the second
// would show 2 groups and 15 languages in place of 1 and 14.
TEST(RulesForTest, EachCallGivesIndependentTables) {
  auto first = RulesFor("DP");
  first->BlockGroupUnlessType["NEW"] = {"REMUX"};
  first->Language->Languages.push_back("klingon");
  auto second = RulesFor("dp");
  EXPECT_EQ(second->BlockGroupUnlessType.size(), 1u);
  EXPECT_EQ(second->Language->Languages.size(), 14u);
}

// The text is matched exactly: "1080P" with a capital ranks 0, the same as an empty text. The last
// LUME row depends on this.
TEST(ResolutionRankTest, RanksAndUnknowns) {
  EXPECT_EQ(resolutionRank("480i"), 1);
  EXPECT_EQ(resolutionRank("720p"), 5);
  EXPECT_EQ(resolutionRank("8640p"), 11);
  EXPECT_EQ(resolutionRank("1080P"), 0);
  EXPECT_EQ(resolutionRank(""), 0);
}

// One row of a check's table. The reason is the full expected text, and it is empty when the
// release is allowed.
struct CheckCase {
  const char* name;
  Check check;
  Meta meta;
  bool allowed;
  std::string reason;
};

// The background context is never cancelled, so the verdict comes from the metadata alone. The
// logger is null, which each check must accept. Expectations do not stop the loop, so one run
// reports all failing rows by name.
void RunCases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    auto got = c.check(Context::Background(), c.meta, nullptr);
    EXPECT_EQ(got.Allowed, c.allowed) << c.name;
    EXPECT_EQ(got.Reason, c.reason) << c.name;
  }
}

// Takes the metadata by value and returns the changed copy, so a row can wrap File(...) in place.
Meta WithReleaseName(Meta m, std::string releaseName) {
  m.ReleaseName = std::move(releaseName);
  return m;
}

// The container is compared without blanks or case. With no parsed resolution the check searches
// the release name, where "1080P" counts in capitals. A parsed "1080P" is taken as it stands,
// ranks 0 and so gets the SD refusal.
TEST(ExtraChecksTest, LUME) {
  const std::string sd = "LUME only allows SD releases when the content does not have a higher resolution release.";
  RunCases({
      {"576p mkv", checkLUMERequirements, File("ENCODE", "mkv", "576p"), false, sd},
      {"720p mkv", checkLUMERequirements, File("ENCODE", " MKV ", "720p"), true, ""},
      {"bdmv any", checkLUMERequirements, Disc("BDMV"), true, ""},
      {"1080p mp4", checkLUMERequirements, File("ENCODE", "mp4", "1080p"), false,
       "LUME only allows MKV containers for non-disc uploads."},
      {"no resolution", checkLUMERequirements, WithReleaseName(File("ENCODE", "mkv", ""), "Movie 2020 BluRay x264-GRP"),
       false, "LUME requires a known resolution"},
      {"resolution from name", checkLUMERequirements,
       WithReleaseName(File("ENCODE", "mkv", ""), "Movie.2020.1080P.x264-GRP"), true, ""},
      {"upper-case parsed resolution is unranked", checkLUMERequirements, File("ENCODE", "mkv", "1080P"), false, sd},
  });
}

TEST(ExtraChecksTest, BHD) {
  Meta parsedType = File("", "avi", "");
  // Type stays empty, so the check must fall back on the parsed type. It is given in lower case
  // and must come out as WEBRIP in the reason. The same avi container is allowed for DVDRIP.
  parsedType.Release.Type = "webrip";
  RunCases({
      {"webdl mp4 blank", checkBHDRequirements, File("WEBDL", "MP4 ", "1080p"), true, ""},
      {"remux m2ts", checkBHDRequirements, File("REMUX", "m2ts", "1080p"), false,
       "Container \"m2ts\" is not allowed for REMUX. Only MKV and MP4 are permitted."},
      {"dvdrip avi", checkBHDRequirements, File("DVDRIP", "avi", "480p"), true, ""},
      {"parsed type used", checkBHDRequirements, parsedType, false,
       "Container \"avi\" is not allowed for WEBRIP. Only MKV and MP4 are permitted."},
  });
}

// MP4 passes for a WEBDL only when HDR is "DV" alone or WebDV is set; "DV HDR10" is refused like
// plain MP4. TS is accepted for HDTV, and the reason lists the containers of that type. An empty
// container is let through.
TEST(ExtraChecksTest, BLU) {
  Meta dv = File("WEBDL", "mp4", "2160p");
  dv.HDR = "DV";
  Meta dvHdr = dv;
  dvHdr.HDR = "DV HDR10";
  // HDR stays empty here, so the WebDV flag has to be enough by itself.
  Meta webdv = File("WEBDL", "mp4", "2160p");
  webdv.WebDV = true;
  RunCases({
      {"hdtv ts", checkBLUContainer, File("HDTV", "ts", "1080i"), true, ""},
      {"hdtv avi", checkBLUContainer, File("HDTV", "avi", "1080i"), false,
       "BLU requires one of the following containers for this release: MKV, TS"},
      {"webdl mp4", checkBLUContainer, File("WEBDL", "mp4", "1080p"), false,
       "BLU requires one of the following containers for this release: MKV"},
      {"webdl mp4 dv only", checkBLUContainer, dv, true, ""},
      {"webdl mp4 dv hdr", checkBLUContainer, dvHdr, false,
       "BLU requires one of the following containers for this release: MKV"},
      {"webdl mp4 webdv", checkBLUContainer, webdv, true, ""},
      {"webdl avi", checkBLUContainer, File("WEBDL", "avi", "1080p"), false,
       "BLU requires one of the following containers for this release: MKV"},
      {"empty container", checkBLUContainer, File("ENCODE", "", "1080p"), true, ""},
      {"disc", checkBLUContainer, Disc("DVD"), true, ""},
  });
}

Meta Genres(std::string genre, std::string type = "ENCODE", std::string group = "") {
  Meta m = File(std::move(type), "mkv", "1080p");
  m.Release.Genre = std::move(genre);
  m.Release.Group = std::move(group);
  return m;
}

TEST(ExtraChecksTest, OTW) {
  // Release.Genre is empty, so "Animation" can only come from the TMDB data. That data belongs to
  // another source path and must be ignored, which leaves no matching genre.
  Meta foreignTMDB = Genres("");
  foreignTMDB.SourcePath = "/a/Film";
  foreignTMDB.ExternalMetadata.SourcePath = "/b/Other";
  foreignTMDB.ExternalMetadata.TMDB.emplace();
  foreignTMDB.ExternalMetadata.TMDB->Genres = "Animation";
  Meta ownTMDB = foreignTMDB;
  // The same path once blanks and case are ignored, so now the TMDB genres count and the release
  // passes.
  ownTMDB.ExternalMetadata.SourcePath = " /A/FILM ";
  // Both source paths are empty here and count as equal, so the keywords are used. They overrule
  // the matching genre.
  Meta adult = Genres("Animation");
  adult.ExternalMetadata.TMDB.emplace();
  adult.ExternalMetadata.TMDB->Keywords = "hentai, Erotic";
  Meta evoDisc = Genres("Animation", "DISC", "EVO");
  evoDisc.DiscType = "BDMV";
  // With no parsed group, the check takes it from the tag without the leading dash: "-Vision"
  // becomes "Vision".
  Meta evoTag = Genres("Animation", "ENCODE", "");
  evoTag.Tag = "-Vision";
  RunCases({
      {"animation comedy", checkOTWGenres, Genres("Animation, Comedy"), true, ""},
      {"family reality", checkOTWGenres, Genres("Family,Reality"), false,
       "Reality / Game Show content not allowed at OTW."},
      {"drama", checkOTWGenres, Genres("Drama"), false, "Genre does not match Animation or Family for OTW."},
      {"adult keyword", checkOTWGenres, adult, false, "Adult animation not allowed at OTW."},
      {"evo encode", checkOTWGenres, Genres("Animation", "ENCODE", "evo"), false,
       "Group evo is only allowed for raw type content at OTW"},
      {"group from tag", checkOTWGenres, evoTag, false, "Group Vision is only allowed for raw type content at OTW"},
      {"evo webdl", checkOTWGenres, Genres("Animation", "WEBDL", "EVO"), true, ""},
      {"evo disc", checkOTWGenres, evoDisc, true, ""},
      {"other source's tmdb", checkOTWGenres, foreignTMDB, false, "Genre does not match Animation or Family for OTW."},
      {"own tmdb", checkOTWGenres, ownTMDB, true, ""},
  });
}

// The disc type is matched in any case, so "dvd" needs a region just as "HDDVD" does, while BDMV
// does not. For TTR the parsed release language is enough, with blanks and case ignored.
TEST(ExtraChecksTest, SHRIAndTTR) {
  Meta dvd = Disc("dvd");
  Meta dvdR1 = dvd;
  dvdR1.Region = "R1";
  Meta spanish;
  spanish.Release.Language = {" Spanish "};
  Meta audioOnly;
  audioOnly.AudioLanguages = {"Spanish"};
  RunCases({
      {"dvd no region", checkSHRIRegion, dvd, false, "Region required; skipping SHRI."},
      {"hddvd no region", checkSHRIRegion, Disc("HDDVD"), false, "Region required; skipping SHRI."},
      {"dvd r1", checkSHRIRegion, dvdR1, true, ""},
      {"bdmv", checkSHRIRegion, Disc("BDMV"), true, ""},
      {"ttr parsed spanish", checkTTRSubtitleOnly, spanish, true, ""},
      {"ttr audio only", checkTTRSubtitleOnly, audioOnly, false,
       "TTR requires at least one Spanish audio or subtitle track."},
  });
}

// HEVC at 1080p is refused unless the TMDB data marks anime, by flag or by keyword; at 2160p it
// passes. An empty resolution counts as below 720p. The "avc" row sets no codec at all.
TEST(ExtraChecksTest, ULCX) {
  Meta hevc = File("ENCODE", "mkv", "1080p");
  hevc.VideoCodec = " hevc ";
  hevc.Release.Genre = "Drama";
  Meta hevcUHD = hevc;
  hevcUHD.Release.Resolution = "2160p";
  Meta hevcAnime = hevc;
  hevcAnime.ExternalMetadata.TMDB.emplace();
  hevcAnime.ExternalMetadata.TMDB->Anime = true;
  Meta hevcAnimeKeyword = hevc;
  hevcAnimeKeyword.ExternalMetadata.TMDB.emplace();
  hevcAnimeKeyword.ExternalMetadata.TMDB->Keywords = "Anime";
  // Also a DVDRIP, which has a refusal of its own. Getting the concert reason proves that the
  // concert check comes first.
  Meta concert = hevc;
  concert.Type = "DVDRIP";
  concert.ExternalMetadata.TMDB.emplace();
  concert.ExternalMetadata.TMDB->Keywords = "live, CONCERT";
  RunCases({
      {"hevc drama", checkULCXRules, hevc, false, "This content might not fit HEVC rules for ULCX."},
      {"hevc 2160p", checkULCXRules, hevcUHD, true, ""},
      {"hevc anime", checkULCXRules, hevcAnime, true, ""},
      {"hevc anime keyword", checkULCXRules, hevcAnimeKeyword, true, ""},
      {"576p encode", checkULCXRules, File("ENCODE", "mkv", "576p"), false,
       "Encodes must be at least 720p resolution for ULCX."},
      {"hdtv no resolution", checkULCXRules, File("HDTV", "ts", ""), false,
       "Encodes must be at least 720p resolution for ULCX."},
      {"dvdrip", checkULCXRules, File("DVDRIP", "mkv", "480p"), false, "DVDRIPs are not allowed for ULCX."},
      {"concert first", checkULCXRules, concert, false, "Concerts not allowed at ULCX."},
      {"1080p avc webdl", checkULCXRules, File("WEBDL", "mkv", "1080p"), true, ""},
  });
}

TEST(ExtraChecksTest, CancelledContextRefusesEveryCheck) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto [late, cancelLate] = WithTimeout(Context::Background(), std::chrono::nanoseconds(1));
  // Blocks until the deadline has passed. Without it a check could run before the nanosecond is
  // over and let the release through.
  late.Wait();
  const Check checks[] = {checkBHDRequirements, checkBLUContainer,    checkLUMERequirements, checkOTWGenres,
                          checkSHRIRegion,      checkTTRSubtitleOnly, checkULCXRules,        checkLUMEResolution};
  // Built to satisfy all eight checks at once: Animation for OTW, WEBDL in MKV at 1080p for the
  // container and resolution rules, and "es" for TTR.
  Meta passing = Genres("Animation", "WEBDL");
  passing.Release.Language = {"es"};
  for (const Check& check : checks) {
    auto got = check(ctx, passing, nullptr);
    EXPECT_FALSE(got.Allowed);
    // The prefix is the same for both contexts; the text after the colon is the context's own
    // error and tells a cancel from an expired deadline.
    EXPECT_EQ(got.Reason, "context canceled: context canceled");
    EXPECT_EQ(check(late, passing, nullptr).Reason, "context canceled: context deadline exceeded");
    // The control: the same metadata passes under a live context, so the refusals above come from
    // the context alone.
    EXPECT_TRUE(check(Context::Background(), passing, nullptr).Allowed);
  }
  cancelLate();
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d::additional

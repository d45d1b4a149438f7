// The field table of a UNIT3D upload: generic inference, the TV numbers and their check, and
// the extra fields of the site profiles.
#include "trackers/impl/unit3d/payload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "trackers/impl/unit3d/profiles.h"
#include "trackers/impl/unit3d/replies.h"

namespace pomex::trackers::impl::unit3d {
namespace {

// TrackerConfig keeps its default values here; a test that needs settings, such as an LST draft,
// changes them on the returned request.
UploadRequest requestFor(std::string tracker, api::PreparedMetadata meta) {
  UploadRequest r;
  r.Tracker = std::move(tracker);
  r.Meta = std::move(meta);
  return r;
}

// A failed build is reported without ending the test and yields an empty table, so the caller's
// field checks then fail one by one instead of reading a result that is not there.
Unit3DFields build(std::string tracker, const api::PreparedMetadata& meta) {
  auto got = buildUnit3DData("N", "D", "M", "", requestFor(std::move(tracker), meta));
  EXPECT_TRUE(got) << got.error().Message();
  return got ? *got : Unit3DFields{};
}

// Each row sets only the facts its label speaks of, so the expected ids show which fact wins when
// name, type, disc and source disagree. With "Film WEBRip" and Type "MOVIE", for instance, the
// type id still comes out as "5", the same as for a WEB source with encoder settings.
TEST(Unit3DPayloadTest, GenericIdsFollowTheInferredWords) {
  struct row {
    std::string label;
    api::PreparedMetadata meta;
    std::string category, type, resolution, sd;
  };
  // Every row starts with encoder settings, and the row's own function runs afterwards so that it
  // can clear them. That is the sole difference that matters between the two WEB source rows: with
  // "x264" the type id is "5", with a blank VideoEncode it is "4".
  auto m = [](auto f) {
    api::PreparedMetadata meta;
    meta.VideoEncode = "x264";
    f(meta);
    return meta;
  };
  std::vector<row> rows{
      {"plain movie name", m([](auto& x) { x.ReleaseName = "Film 2001 1080p BluRay x264-G"; x.Release.Resolution = "1080p"; }),
       "1", "3", "3", "0"},
      {"DTS5 counts as a season marker", m([](auto& x) { x.ReleaseName = "Film 2001 720p DTS5.1"; }), "2", "3", "5", "0"},
      {"Web-DL type written loosely", m([](auto& x) { x.ReleaseName = "Film"; x.Type = "Web-DL"; x.Release.Resolution = "540p"; }),
       "1", "4", "10", "0"},
      {"MOVIE is a category, not a type",
       m([](auto& x) { x.ReleaseName = "Film WEBRip"; x.Type = "MOVIE"; x.Release.Type = "film"; }), "1", "5", "10", "0"},
      {"REMUX in the name beats the disc", m([](auto& x) { x.ReleaseName = "Film 2160p REMUX"; x.DiscType = "BDMV"; }), "1",
       "2", "2", "0"},
      {"WEB source with encoder settings", m([](auto& x) { x.ReleaseName = "Film 576i"; x.Source = "WEB"; }), "1", "5", "7",
       "1"},
      {"WEB source without encoder settings",
       m([](auto& x) { x.ReleaseName = "Film 720p"; x.Source = "WEB"; x.VideoEncode = ""; }), "1", "4", "5", "0"},
      {"explicit TV category", m([](auto& x) { x.ReleaseName = "Film"; x.ExternalIDs.Category = "series"; }), "2", "3", "10",
       "0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    // The table must be a mutable copy because operator[] inserts a blank entry for a missing key.
    // A field that was never sent therefore shows up as "" against the expected id, not as a
    // crash.
    Unit3DFields f = build("FRIKI", r.meta);
    EXPECT_EQ(f["category_id"], r.category);
    EXPECT_EQ(f["type_id"], r.type);
    EXPECT_EQ(f["resolution_id"], r.resolution);
    EXPECT_EQ(f["sd"], r.sd);
  }
}

// A release whose type can't be settled must fail the build, since the site would otherwise get a
// form without a usable type id. The message quotes the known type trimmed and in upper case, so "
// odd " is reported as "ODD" and a blank one as "".
TEST(Unit3DPayloadTest, MissingTypeFailsQuotingWhatWasKnown) {
  api::PreparedMetadata meta;
  meta.ReleaseName = "Film 2001";
  meta.Release.Type = " odd ";
  auto got = buildUnit3DData("N", "D", "M", "", requestFor("FRIKI", meta));
  // The assertion has to stop the test here, because error() may be read only from a failed
  // result.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: unit3d unsupported type value \"ODD\"");

  meta.Release.Type = "";
  got = buildUnit3DData("N", "D", "M", "", requestFor("FRIKI", meta));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: unit3d unsupported type value \"\"");

  // A site resolver without an id for the release.
  meta.VideoEncode = "x264";
  // WEB with encoder settings is now inferred as WEBRIP, so inference itself succeeds and the
  // failure comes from A4K's own resolver. The error names the site in upper case although the
  // request gave "a4k".
  meta.Source = "WEB";
  got = buildUnit3DData("N", "D", "M", "", requestFor("a4k", meta));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "trackers: A4K unsupported type value \"WEBRIP\"");
}

// One episode is the base for the other cases: the pack, override and signal copies change only
// what they test. A blank first member of the check's result means that the numbers are accepted.
TEST(Unit3DPayloadTest, TVFieldsAndTheirCheck) {
  api::PreparedMetadata ep;
  ep.ReleaseName = "Show S02E05 1080p WEB-DL";
  ep.SeasonInt = 2;
  ep.EpisodeInt = 5;
  ep.ExternalIDs.TVDBID = 81189;
  Unit3DFields f = build("FRIKI", ep);
  EXPECT_EQ(f["tvdb"], "81189");
  EXPECT_EQ(f["season_number"], "2");
  EXPECT_EQ(f["episode_number"], "5");
  EXPECT_EQ(validateUnit3DTVPayloadMetadata("FRIKI", f, ep).first, "");

  // A season pack has no single episode. The field is still sent, as "0", and the check must
  // accept that zero.
  api::PreparedMetadata pack = ep;
  pack.EpisodeInt = 0;
  pack.TVPack = true;
  pack.ReleaseName = "Show S02 1080p WEB-DL";
  f = build("FRIKI", pack);
  EXPECT_EQ(f["episode_number"], "0");
  EXPECT_EQ(validateUnit3DTVPayloadMetadata("FRIKI", f, pack).first, "");

  // The name loses its season marker here, so Release.Category is what marks the release as TV.
  // The season override "s4" must not fill the gap: the payload keeps 0 and the check has to
  // report it. As a variable name, override is legal, since C++ reserves the word only in certain
  // positions.
  api::PreparedMetadata override = ep;
  override.SeasonInt = 0;
  override.EpisodeInt = 3;
  override.ReleaseName = "Show 1080p WEB-DL";
  override.Release.Category = "TV";
  override.ReleaseNameOverrides.Season = "s4";
  f = build("FRIKI", override);
  auto [msg, err] = validateUnit3DTVPayloadMetadata("FRIKI", f, override);
  EXPECT_EQ(msg,
            "canonical TV season missing; tracker payload uses 0 and ignores parsed season fallback; refresh metadata "
            "or correct canonical season/episode before upload");
  // The error repeats the message behind the tracker's name, so both members of the pair have to
  // change together.
  EXPECT_EQ(err.Message(), "trackers: FRIKI " + msg);

  api::PreparedMetadata movie;
  movie.ReleaseName = "Film 2001 1080p WEB-DL";
  f = build("FRIKI", movie);
  // Absence is tested with contains, because operator[] would create the key and hide the
  // difference between a blank field and none.
  EXPECT_FALSE(f.contains("tvdb"));
  EXPECT_FALSE(f.contains("season_number"));
  EXPECT_FALSE(f.contains("episode_number"));

  // A movie signal keeps the TV numbers out even for a TV-looking name.
  api::PreparedMetadata signal = ep;
  // The copy still has season 2, episode 5 and an S02E05 name, and even an external TV category;
  // Type "MOVIE" has to outweigh all of them.
  signal.Type = "MOVIE";
  signal.ExternalIDs.Category = "TV";
  f = build("FRIKI", signal);
  EXPECT_FALSE(f.contains("season_number"));
}

// The outer blanks of the TMDB text are trimmed for every site tried here. For ACM "feudal japan",
// the one keyword with a space inside, is dropped as well, and the id is matched trimmed and in
// any case.
TEST(Unit3DPayloadTest, KeywordsAreTMDBsExceptOnACM) {
  api::PreparedMetadata meta;
  meta.ReleaseName = "Film 2001 1080p WEB-DL";
  meta.ExternalMetadata.TMDB = api::TMDBMetadata{};
  meta.ExternalMetadata.TMDB->Keywords = " samurai, feudal japan, war, betrayal ";
  EXPECT_EQ(resolveKeywordsForTracker("BLU", meta), "samurai, feudal japan, war, betrayal");
  EXPECT_EQ(resolveKeywordsForTracker(" acm ", meta), "samurai, war, betrayal");
  // Without TMDB data the result is a blank text, not an error.
  meta.ExternalMetadata.TMDB.reset();
  EXPECT_EQ(resolveKeywordsForTracker("BLU", meta), "");
}

// Zero stands for a number that was not found: "Show S1 x" has a season but no episode and gives
// {1, 0}. Callers therefore can't tell a missing number from a real zero.
TEST(Unit3DPayloadTest, SeasonEpisodeParsing) {
  EXPECT_EQ(parseSeasonEpisode("show.s03e12.x"), (std::pair<int64_t, int64_t>{3, 12}));
  EXPECT_EQ(parseSeasonEpisode("Show S1 x"), (std::pair<int64_t, int64_t>{1, 0}));
  EXPECT_EQ(parseSeasonEpisode("none"), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(parseSeasonEpisodeToken(" e07 ", "E"), 7);
  EXPECT_EQ(parseSeasonEpisodeToken("x7", "E"), 0);
  EXPECT_EQ(unit3dAtoi(" 42 "), 42);
  // Outer blanks are accepted but inner ones are not, and a number too large for the integer type
  // gives 0 rather than the largest value.
  EXPECT_EQ(unit3dAtoi("4 2"), 0);
  EXPECT_EQ(unit3dAtoi("99999999999999999999"), 0);
}

// ---- site profiles ----

TEST(Unit3DProfilesTest, TwentyFourSitesHaveProfiles) {
  // The total is 19 sites with resolvers alone plus five with extra fields; it has to be raised
  // whenever a site joins the table.
  EXPECT_EQ(unit3DProfileIDs().size(), 24u);
  EXPECT_TRUE(unit3DSiteProfileFor(" blu "));
  EXPECT_FALSE(unit3DSiteProfileFor(""));
  EXPECT_FALSE(unit3DSiteProfileFor("ULCX"));
  auto aither = unit3DSiteProfileFor("AITHER");
  ASSERT_TRUE(aither);
  // AITHER has a profile only for its extra fields. Its three resolver slots are empty, which
  // makes it keep the generic ids.
  EXPECT_FALSE(aither->ids.typeID);
  EXPECT_FALSE(aither->ids.resolutionID);
  EXPECT_FALSE(aither->ids.categoryID);
  EXPECT_TRUE(aither->applyAdditionalPayload);
  for (std::string_view id : {"DP", "FRIKI", "HHD", "LCD", "LT", "LUME", "MNS", "PTT", "RAS", "SAM", "SP", "TTR", "ULCX"})
    EXPECT_FALSE(unit3DSiteProfileFor(id)) << id;
}

// All rows share one REMUX release, so the build succeeds for each site and the differences come
// from what the row sets. Fields that must be missing are listed apart from the wanted ones,
// because a site may treat a sent "0" differently from no field.
TEST(Unit3DProfilesTest, ExtraFieldsOfTheFiveSites) {
  struct row {
    std::string label, tracker;
    std::function<void(api::PreparedMetadata&, config::TrackerConfig&)> set;
    std::map<std::string, std::string> want;  // the site's fields
    std::vector<std::string> absent;
  };
  std::vector<row> rows{
      {"AITHER DV HDR10+", "AITHER", [](auto& m, auto&) { m.HDR = "DV HDR10+"; }, {{"dv", "1"}, {"hdr10p", "1"}}, {"hdr"}},
      {"AITHER HDR10", "AITHER", [](auto& m, auto&) { m.HDR = "hdr10"; }, {{"dv", "0"}, {"hdr", "1"}}, {"hdr10p"}},
      {"AITHER HLG", "AITHER", [](auto& m, auto&) { m.HDR = "HLG"; }, {{"dv", "0"}, {"hdr", "1"}}, {"hdr10p"}},
      {"AITHER SDR", "AITHER", [](auto&, auto&) {}, {{"dv", "0"}}, {"hdr", "hdr10p"}},
      {"ACM region digits", "ACM", [](auto& m, auto&) { m.Region = "12"; m.Distributor = "345"; },
       {{"region_id", "12"}, {"distributor_id", "345"}}, {}},
      {"ACM region letters", "ACM", [](auto& m, auto&) { m.Region = "USA"; m.Distributor = "-1"; }, {},
       {"region_id", "distributor_id"}},
      {"SHRI like ACM", "SHRI", [](auto& m, auto&) { m.Distributor = " 9 "; }, {{"distributor_id", "9"}}, {"region_id"}},
      {"LST draft off", "LST", [](auto&, auto&) {}, {{"draft_queue_opt_in", "0"}}, {"edition_id"}},
      {"LST edition other", "LST", [](auto& m, auto& tc) { m.Edition = "Other"; tc.Draft = true; },
       {{"draft_queue_opt_in", "1"}, {"edition_id", "0"}}, {}},
      {"LST unknown edition", "LST", [](auto& m, auto&) { m.Edition = "Remastered"; }, {{"draft_queue_opt_in", "0"}},
       {"edition_id"}},
      {"PT European", "PT", [](auto& m, auto&) { m.AudioLanguages = {"pt-BR", "pt"}; m.SubtitleLanguages = {"Brazilian Portuguese"}; },
       {{"audio_pt", "1"}, {"legenda_pt", "0"}}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    api::PreparedMetadata meta;
    meta.ReleaseName = "Film 2001 1080p BluRay REMUX";
    meta.Type = "REMUX";
    UploadRequest req = requestFor(r.tracker, meta);
    // The row edits the request's own copies, so nothing it sets leaks into the next row.
    r.set(req.Meta, req.TrackerConfig);
    auto got = buildUnit3DData("N", "D", "M", "", req);
    ASSERT_TRUE(got) << got.error().Message();
    // The count guards at, which would throw on a missing key; a missing field is shown as
    // "<absent>" in the failure instead.
    for (const auto& [k, v] : r.want) EXPECT_EQ(got->count(k) ? got->at(k) : "<absent>", v) << k;
    for (const auto& k : r.absent) EXPECT_FALSE(got->contains(k)) << k;
  }
}

// The same release is asked of several sites. BLU answers with its own 11 and 3, while ULCX, which
// has no profile, falls back to the generic 1 and 1. AITHER has a profile but no type resolver, so
// it gives the generic REMUX id 2 where RF gives 40.
TEST(Unit3DProfilesTest, SiteResolversReplaceTheGenericIds) {
  api::PreparedMetadata meta;
  meta.ReleaseName = "Film 2001 4320p BluRay REMUX";
  meta.Type = "REMUX";
  meta.Edition = "FanRes Hybrid";
  EXPECT_EQ(resolveUnit3DResolutionIDForTracker("BLU", meta), "11");
  EXPECT_EQ(resolveUnit3DResolutionIDForTracker("ULCX", meta), "1");
  EXPECT_EQ(resolveUnit3DCategoryIDForTracker("BLU", meta), "3");
  EXPECT_EQ(resolveUnit3DCategoryIDForTracker("ULCX", meta), "1");
  EXPECT_EQ(*resolveUnit3DTypeIDForTracker("RF", meta), "40");
  EXPECT_EQ(*resolveUnit3DTypeIDForTracker("AITHER", meta), "2");
  meta.Release.Resolution = "720p";
  EXPECT_EQ(resolveUnit3DResolutionIDForTracker("UTP", meta), "11");
}

// ---- reply data ----

TEST(Unit3DRepliesTest, TorrentIdsAndAddressesFromData) {
  // Bare digits are taken as the id, and with a blank base the addresses come out as relative
  // paths.
  api::UploadedTorrent t = parseUnit3DUploadArtifact("", "123");
  EXPECT_EQ(t.TorrentID, "123");
  EXPECT_EQ(t.DownloadURL, "/torrent/download/123");
  EXPECT_EQ(t.TorrentURL, "/torrents/123");

  // Without a base, a scheme or any digits there is nothing to build from, so all three texts stay
  // blank.
  t = parseUnit3DUploadArtifact("", "torrents/download");
  EXPECT_EQ(t.TorrentID, "");
  EXPECT_EQ(t.DownloadURL, "");
  EXPECT_EQ(t.TorrentURL, "");

  // The base loses all its trailing slashes before joining, which keeps the address free of
  // doubled ones.
  t = parseUnit3DUploadArtifact("https://b.example///", " torrent/download/55 ");
  EXPECT_EQ(t.DownloadURL, "https://b.example/torrent/download/55");
  EXPECT_EQ(t.TorrentID, "55");
  EXPECT_EQ(t.TorrentURL, "https://b.example/torrents/55");

  EXPECT_EQ(extractUnit3DTorrentID("https://b.example/torrent/download/12345.9f8e7d"), "12345");
  EXPECT_EQ(extractUnit3DTorrentID("https://b.example/torrents/77/"), "77");
  EXPECT_EQ(extractUnit3DTorrentID("https://b.example/"), "");
  EXPECT_EQ(extractLeadingNumericToken(" 12.torrent "), "12");
  // Mixed text is rejected whole, not cut after its digits.
  EXPECT_EQ(extractLeadingNumericToken("12a"), "");
}

// "Success" in another case is still read, a null message leaves the text blank and the unknown
// member is ignored.
TEST(Unit3DRepliesTest, ReplyDecoding) {
  auto r = decodeUnit3DUploadResponse(R"({"Success":true,"message":null,"data":"9","extra":{}})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->Success);
  EXPECT_EQ(r->Message, "");
  EXPECT_EQ(r->Data, "9");
  EXPECT_FALSE(decodeUnit3DUploadResponse(R"({"success":"yes"})"));
  EXPECT_FALSE(decodeUnit3DUploadResponse(R"([1])"));
  EXPECT_FALSE(decodeUnit3DUploadResponse("<html>"));
  // A bare null is a valid reply that decodes to the defaults, so it must never look like a
  // success.
  auto null = decodeUnit3DUploadResponse("null");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->Success);
}

}  // namespace
}  // namespace pomex::trackers::impl::unit3d

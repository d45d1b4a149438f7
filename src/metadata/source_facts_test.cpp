// Source, type, UHD, region, codec and HDR facts from hand-written report tracks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "metadata/media_details.h"

namespace pomex::metadata {
namespace {

// Checks the release facts with small hand-written tracks instead of real media files. Most tests
// walk a table, turning each row into the inputs of one function and comparing the result with the
// expected strings. The tracks are JSON objects whose @type names the kind of track. The region
// test instead changes one summary step by step, so the order of its lines matters.
darodIrarTrack typed(std::string type, json::Value fields) {
  fields["@type"] = std::move(type);
  return fields;
}

TEST(SourceAndTypeTest, Cases) {
  struct Case {
    const char* name;
    std::string path, disc, relSource, relType;
    std::vector<darodIrarTrack> tracks;
    std::string source, type;
  };
  // In the first row neither source nor name gives a type, so the disc makes it DISC and the
  // source Blu-ray. The TV row shows that a category with no better replacement stays, while an
  // empty type becomes ENCODE. The two web-dl rows start from ENCODE and MOVIE and must both end
  // as WEBDL from Web.
  const std::vector<Case> cases = {
      {"bdmv no type", "/r/Film.2019", "BDMV", "", "", {}, "Blu-ray", "DISC"},
      {"bdmv remux", "/r/Film.2019", "BDMV", "", "REMUX", {}, "BluRay", "REMUX"},
      {"dvd remux PAL", "/r/Film", "DVD", "", "REMUX", {typed("Video", {{"FrameRate", "25.000"}})}, "PAL DVD",
       "REMUX"},
      {"dvd disc NTSC", "/r/Film", "DVD", "", "DISC", {typed("Video", {{"FrameRate", "29.970"}})}, "NTSC", "DISC"},
      {"dvd without system", "/r/Film.DVD", "DVD", "", "", {}, "DVD", "DISC"},
      {"hddvd disc", "/r/Film", "HDDVD", "", "", {}, "HD DVD", "DISC"},
      {"hddvd encode", "/r/Film", "HDDVD", "", "ENCODE", {}, "HDDVD", "ENCODE"},
      {"tv type stays", "/r/Show.S01E01.1080p.x264-G.mkv", "", "", "TV", {}, "", "TV"},
      {"empty type is encode", "/r/Film.2019.1080p.x264-G.mkv", "", "", "", {}, "", "ENCODE"},
      {"web-dl name", "/r/Film.2019.1080p.WEB-DL.H.264-G.mkv", "", "BluRay", "ENCODE", {}, "Web", "WEBDL"},
      {"web-dl name category type", "/r/Film.2019.1080p.WEB-DL.H.264-G.mkv", "", "", "MOVIE", {}, "Web", "WEBDL"},
      {"ultra hdtv", "/r/Show.S01E01.2160p.x265-G.mkv", "", "Ultra HDTV", "HDTV", {}, "UHDTV", "HDTV"},
  };
  for (const auto& c : cases) {
    api::PreparedMetadata m;
    m.SourcePath = c.path;
    m.DiscType = c.disc;
    m.Release.Source = c.relSource;
    m.Release.Type = c.relType;
    auto [source, type] = sourceAndType(c.tracks, m);
    EXPECT_EQ(source, c.source) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST(UHDTest, Cases) {
  struct Case {
    std::string path, resolution, type, source;
    std::string want;
  };
  // The first row has UHD in its path, which settles it despite 1080p. The 2160p rows then part by
  // type and source: the BluRay encode and the remux count, the web encode and the WEBDL do not.
  for (const auto& c : std::vector<Case>{{"/r/Film.2019.UHD.BluRay.mkv", "1080p", "ENCODE", "BluRay", "UHD"},
                                         {"/r/Film.2019.2160p.WEB-DL.mkv", "2160p", "ENCODE", "Web", ""},
                                         {"/r/Film.2019.2160p.BluRay.mkv", "2160p", "ENCODE", "BluRay", "UHD"},
                                         {"/r/Film.2019.2160p.BluRay.mkv", "2160p", "REMUX", "BluRay", "UHD"},
                                         {"/r/Film.2019.2160p.WEB-DL.mkv", "2160p", "WEBDL", "Web", ""}}) {
    api::PreparedMetadata m;
    m.SourcePath = c.path;
    m.Release.Resolution = c.resolution;
    m.Type = c.type;
    // Both source fields are set because uhdFromMeta turns down an encode if either one names a
    // web source.
    m.Source = m.Release.Source = c.source;
    EXPECT_EQ(uhdFromMeta(m), c.want) << c.path << " " << c.type;
  }
}

TEST(RegionTest, OnlyKnownCodes) {
  discparse::BDInfo bd;
  bd.Label = "THE.FILM.USA";
  EXPECT_EQ(regionFromBDInfo(&bd, ""), "USA") << "a three-letter word of the title is no region";
  bd.Label = "THE.FILM";
  EXPECT_EQ(regionFromBDInfo(&bd, ""), "");
  // The label has to be blank before the title is read. film.gbr becomes FILM GBR, whose second
  // word is a known code.
  bd.Label = "";
  bd.Title = "film.gbr";
  EXPECT_EQ(regionFromBDInfo(&bd, ""), "GBR");
  // The title still says gbr, so this shows the region passed in taking precedence, trimmed and in
  // upper case.
  EXPECT_EQ(regionFromBDInfo(&bd, " eur "), "EUR");
  EXPECT_EQ(regionFromBDInfo(nullptr, ""), "");
}

TEST(VideoEncodeTest, Cases) {
  struct Case {
    const char* name;
    json::Value video;
    std::string type;
    std::string encode, codec, depth;
    bool settings;
  };
  // In the HDTV pair the encoder settings turn H.264 into x264. Rows without BitDepth expect 0.
  // MPEG Video becomes MPEG-2 only when the track carries a version, and a remux gets no encode
  // name.
  const std::vector<Case> cases = {
      {"avc hdtv", {{"Format", "AVC"}, {"BitDepth", "8"}}, "HDTV", "H.264", "AVC", "8", false},
      {"avc hdtv settings", {{"Format", "AVC"}, {"Encoded_Library_Settings", "cabac=1"}}, "HDTV", "x264", "AVC", "0",
       true},
      {"avc hi10p", {{"Format", "AVC"}, {"Format_Profile", "High 10"}}, "ENCODE", "Hi10P x264", "AVC", "0", false},
      {"avc remux", {{"Format", "AVC"}}, "REMUX", "", "AVC", "0", false},
      {"hevc web", {{"Format", "HEVC"}, {"BitDepth", "10"}}, "WEBDL", "H.265", "HEVC", "10", false},
      {"xvid", {{"Format", "MPEG-4 Visual"}, {"Encoded_Library_Name", "XviD 1.3"}}, "DVDRIP", "XviD",
       "MPEG-4 Visual", "0", false},
      {"mpeg-2", {{"Format", "MPEG Video"}, {"Format_Version", "2"}}, "REMUX", "", "MPEG-2", "0", false},
      {"mpeg video", {{"Format", "MPEG Video"}}, "REMUX", "", "MPEG Video", "0", false},
  };
  for (const auto& c : cases) {
    auto got = videoEncodeFromMedia({typed("Video", c.video)}, c.type);
    EXPECT_EQ(got.Encode, c.encode) << c.name;
    EXPECT_EQ(got.Codec, c.codec) << c.name;
    EXPECT_EQ(got.BitDepth, c.depth) << c.name;
    EXPECT_EQ(got.Settings, c.settings) << c.name;
  }
  // With no video track the depth stays empty rather than 0, so joining the three strings and
  // comparing with an empty one checks them together.
  auto none = videoEncodeFromMedia({typed("Audio", {{"Format", "AAC"}})}, "ENCODE");
  EXPECT_EQ(none.Encode + none.Codec + none.BitDepth, "");
}

TEST(EncodeSettingsTest, VideoOnlyEncodePasses) {
  EXPECT_TRUE(validateDarodIrarSettings({typed("Video", {{"Encoded_Library_Settings", "crf=18"}})}));
  // The video track lacks settings, so its mere presence must not pass.
  EXPECT_FALSE(validateDarodIrarSettings({typed("Video", {{"Format", "AVC"}}), typed("Audio", {{"Format", "AAC"}})}));
}

TEST(HDRTest, Readings) {
  struct Case {
    const char* name;
    std::vector<std::string> bdStreams;
    json::Value video;
    std::string path;
    std::string want;
  };
  // A null video means no report track, and an empty stream list means no summary. One stream with
  // empty text is still a summary, and its row expects nothing although the report says Dolby
  // Vision. A lone Dolby Vision stream leaves the answer to the name, giving DV HLG.
  const std::vector<Case> cases = {
      {"bd dv hdr", {"HDR10", "Dolby Vision"}, nullptr, "/r/Film", "DV HDR"},
      {"bd single dv falls to name", {"Dolby Vision"}, nullptr, "/r/Film.2019.2160p.BluRay.DV.HLG.mkv", "DV HLG"},
      {"bd empty ignores report", {""}, json::Value{{"HDR_Format", "Dolby Vision"}}, "/r/Film", ""},
      {"report dv hdr",
       {},
       json::Value{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Compatibility", "HDR10"}},
       "/r/Film",
       "DV HDR"},
      {"report dv hdr10+",
       {},
       json::Value{{"HDR_Format", "Dolby Vision"}, {"HDR_Format_Compatibility", "HDR10+ Profile A"}},
       "/r/Film",
       "DV HDR10+"},
      {"report pq", {}, json::Value{{"colour_primaries", "BT.2020"}, {"transfer_characteristics", "PQ"}}, "/r/Film",
       "HDR"},
      {"report hlg wins",
       {},
       json::Value{{"HDR_Format_Compatibility", "HDR10"}, {"transfer_characteristics", "HLG"}},
       "/r/Film",
       "HLG"},
      {"report wcg", {}, json::Value{{"HDR_Format", "SMPTE ST 2086"}, {"transfer_characteristics", "BT.2020 (10-bit)"}},
       "/r/Film", "WCG"},
      {"nothing", {}, json::Value{{"Format", "AVC"}}, "/r/Film.1080p.mkv", ""},
  };
  for (const auto& c : cases) {
    discparse::BDInfo bd;
    for (const auto& s : c.bdStreams) bd.Video.emplace_back().HDRDV = s;
    std::vector<darodIrarTrack> tracks;
    if (!c.video.is_null()) tracks.push_back(typed("Video", c.video));
    api::PreparedMetadata m;
    m.SourcePath = c.path;
    // An empty stream list has to reach the function as a null summary, so that the report rows
    // test the report.
    EXPECT_EQ(hdrFromMedia(tracks, c.bdStreams.empty() ? nullptr : &bd, m), c.want) << c.name;
  }
}

TEST(HDRTest, NameTags) {
  // HDR with HDR10+ is listed in both orders since the result must not depend on tag order. SDR
  // yields nothing.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"DoVi", "HDR10+"}, "DV HDR10+"}, {{"DV", "HLG"}, "DV HLG"}, {{"HDR", "HDR10+"}, "HDR10+"},
      {{"HDR10+", "HDR"}, "HDR10+"},     {{"SDR"}, ""}};
  for (const auto& [tags, want] : cases) EXPECT_EQ(normalizeFilenameHDRTokens(tags), want) << want;
}

}  // namespace
}  // namespace pomex::metadata

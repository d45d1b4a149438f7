/*
 * Checks the naming rules with tables of inputs and expected names, first the cleaning alone and
 * then the whole path through resolveUploadName. Most records carry only a release name and a tag;
 * the later tests add a file name, a source path or a name without tag to reach the other
 * branches.
 */
#include "trackers/impl/btn/names.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::btn {
namespace {

// The last row keeps its trailing dot, made from the closing bracket: cleaning alone does not trim
// dots, the suffix step does.
TEST(BTNNames, Cleaning) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Café Show S01E01 1080p WEB-DL DD+ 5.1 H.264-GRP", "Cafe.Show.S01E01.1080p.WEB-DL.DDP5.1.H.264-GRP"},
      {"Show.S01E01.2160p.WEB-DL.DDP.5.1.Atmos.H.265-GRP", "Show.S01E01.2160p.WEB-DL.DDPA5.1.H.265-GRP"},
      {"Show.S01E01.ddp.5.1-GRP", "Show.S01E01.ddp.5.1-GRP"},  // exact case only
      {"Show.TrueHD.7.1.Atmos-GRP", "Show.TrueHDA7.1-GRP"},
      {"Show: The Return (2019)", "Show.The.Return.2019."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanAndNormalizeBTNName(in), want) << in;
}

// The other fields keep their defaults. With ReleaseName set, the branch for the name without tag
// cannot be taken.
api::PreparedMetadata named(std::string releaseName, std::string tag = "") {
  api::PreparedMetadata m;
  m.ReleaseName = std::move(releaseName);
  m.Tag = std::move(tag);
  return m;
}

// The rows cover the meeting of tag and name: no tag, a real tag and a no-group tag, each beside
// names with and without a group of their own. The "WEB-DL", "DTS-HD" and "Blu-ray" rows make sure
// that a dashed format word is not taken for a group. The empty record shows that the suffix alone
// remains.
TEST(BTNNames, GroupSuffix) {
  const std::vector<std::pair<api::PreparedMetadata, std::string>> cases = {
      {named("Show: The Return (2019)"), "Show.The.Return.2019-NOGRP"},
      {named("Show.S01E01.720p.HDTV.x264"), "Show.S01E01.720p.HDTV.x264-NOGRP"},
      {named("Show.S01E01-unk"), "Show.S01E01-NOGRP"},
      {named("Show.S01E01.1080p.WEB-DL"), "Show.S01E01.1080p.WEB-DL-NOGRP"},
      {named("Show.S01E01.1080p.WEB-DL", "-GRP"), "Show.S01E01.1080p.WEB-DL-GRP"},
      {named("Show.S02.1080p.BluRay.DTS-HD", "-FraMeSToR"), "Show.S02.1080p.BluRay.DTS-HD-FraMeSToR"},
      {named("Show.S02.2160p.Blu-ray"), "Show.S02.2160p.Blu-ray-NOGRP"},
      {named("Show.S01E01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb", "-NTb"),
       "Show.S01E01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb"},
      {named("Show.S01E01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb"), "Show.S01E01.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb"},
      {named("Show.S01E01.720p.HDTV.x264-GRP", "-NOGRP"), "Show.S01E01.720p.HDTV.x264-GRP"},
      {named("Show.S01E01.720p.HDTV.x264-GRP", "-unknown"), "Show.S01E01.720p.HDTV.x264-GRP"},
      {named("Show.S01E01.720p.HDTV.x264-NoGroup", "-unknown"), "Show.S01E01.720p.HDTV.x264-NOGRP"},
      {named("Show.S01E01.720p.WEB-DL", "-unk"), "Show.S01E01.720p.WEB-DL-NOGRP"},
      {named("Show.S01E01.720p.HDTV.x264-OTHER", "-GRP"), "Show.S01E01.720p.HDTV.x264-OTHER"},
      {named("", ""), "-NOGRP"},
  };
  for (const auto& [meta, want] : cases) EXPECT_EQ(resolveUploadName(meta), want) << meta.ReleaseName;

  api::PreparedMetadata noTag;
  noTag.ReleaseNameNoTag = "Show.S01E01.720p.HDTV.x264";
  noTag.Tag = "-GRP";
  // ReleaseName is blank here, so the name comes from ReleaseNameNoTag and the tag is appended.
  EXPECT_EQ(resolveUploadName(noTag), "Show.S01E01.720p.HDTV.x264-GRP");
  // Even when the name without tag ends in something like a group.
  noTag.ReleaseNameNoTag = "Show.S01E01.1080p.WEB-DL";
  EXPECT_EQ(resolveUploadName(noTag), "Show.S01E01.1080p.WEB-DL-GRP");
}

// Release name and title stay the same in both halves; the file name alone decides whether "Pilot"
// is kept.
TEST(BTNNames, EpisodeTitleKeptOnlyWhenTheFileCarriesIt) {
  api::PreparedMetadata m = named("Show.S01E01.Pilot.1080p.WEB-DL-GRP", "-GRP");
  m.EpisodeTitle = "Pilot";
  m.Filename = "Show.S01E01.1080p.WEB-DL-GRP.mkv";
  EXPECT_EQ(resolveUploadName(m), "Show.S01E01.1080p.WEB-DL-GRP");
  m.Filename = "Show.S01E01.Pilot.1080p.WEB-DL-GRP.mkv";
  EXPECT_EQ(resolveUploadName(m), "Show.S01E01.Pilot.1080p.WEB-DL-GRP");
}

TEST(BTNNames, NameFromSourcePath) {
  api::PreparedMetadata m;
  // The trailing slash is deliberate: the last directory must still be found. The name already
  // ends in the tag's group, which must not be added twice.
  m.SourcePath = "/media/tv/Show.S01E02.720p.HDTV.x264-GRP/";
  m.Tag = "-GRP";
  EXPECT_EQ(resolveUploadName(m), "Show.S01E02.720p.HDTV.x264-GRP");
}

TEST(BTNNames, InternalGroups) {
  for (const char* tag : {"-NTb", "ntb", "-TVSmash", "-NTB"}) {
    api::PreparedMetadata m;
    m.Tag = tag;
    EXPECT_TRUE(isBTNInternalGroup(m)) << tag;
  }
  // A lone dash leaves an empty group, which equals none of the list, and "-NTbX" shows that a
  // matching beginning is not enough.
  for (const char* tag : {"-", "", "  ", "-NTbX"}) {
    api::PreparedMetadata m;
    m.Tag = tag;
    EXPECT_FALSE(isBTNInternalGroup(m)) << tag;
  }
  EXPECT_TRUE(isNoGroupTag(" NoGroup "));
  EXPECT_FALSE(isNoGroupTag("grp"));
}

}  // namespace
}  // namespace pomex::trackers::impl::btn

// AR's form values: the title rule (a table of release names), the category ids, tags, poster.
#include "trackers/impl/ar/form.h"

#include <gtest/gtest.h>

namespace pomex::trackers::impl::ar {
namespace {

TEST(ARFormTest, Names) {
  struct Case {
    const char* source;
    const char* tag;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           // A folder's dotted tail is part of its name, not an extension.
           {"/media/Show.S01.1080p.WEB-DL.DDP5.1.H.264-GRP", "-GRP", "Show.S01.1080p.WEB-DL.DDP5.1.H.264-GRP"},
           {"/media/Show.S01.1080p.WEB-DL.DDP5.1.H.264-GRP/", "-GRP", "Show.S01.1080p.WEB-DL.DDP5.1.H.264-GRP"},
           {"/media/Movie.Name.2020.1080p.WEB-DL.x264-NOGROUP.mkv", "", "Movie.Name.2020.1080p.WEB-DL.x264-NoGRP"},
           {"/media/Movie (2020) [1080p] {x}.MKV", "-GRP", "Movie.2020.1080p.x"},
           {"/media/It's: A Film.mp4", "-GRP", "It.s.A.Film"},
           {"/media/Film.2001.720p-unknown.m2ts", "-UNKNOWN", "Film.2001.720p-NoGRP"},
           {"/media/nogrp.mkv", "", "release-NoGRP"},
       }) {
    api::PreparedMetadata m;
    m.SourcePath = c.source;
    m.Tag = c.tag;
    EXPECT_EQ(resolveARName(m), c.want) << c.source;
  }
  api::PreparedMetadata scene;
  scene.Scene = true;
  scene.SceneName = " Scene.Name-GRP ";
  scene.SourcePath = "/x/other.mkv";
  EXPECT_EQ(resolveARName(scene), "Scene.Name-GRP");
}

TEST(ARFormTest, CategoryIDs) {
  struct Case {
    const char* name;
    const char* resolution;
    const char* category;
    bool pack;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"tv sd pack", "480p", "TV", true, "4"},
           {"tv sd", "576p", "tv", false, "0"},
           {"tv uhd pack", "2160p", "TV", true, "6"},
           {"tv uhd", "2160p", "TV", false, "2"},
           {"tv hd pack", "1080p", "TV", true, "5"},
           {"tv hd", "1080p", "TV", false, "1"},
           {"movie sd", "480p", "MOVIE", false, "7"},
           {"movie uhd", "2160p", "MOVIE", false, "9"},
           {"movie hd", "1080p", "", false, "8"},
       }) {
    api::PreparedMetadata m;
    m.Release.Resolution = c.resolution;
    m.ExternalIDs.Category = c.category;
    m.TVPack = c.pack;
    EXPECT_EQ(resolveTypeID(m), c.want) << c.name;
  }
  api::PreparedMetadata adult;
  adult.Release.Resolution = "2160p";
  adult.ExternalMetadata.TMDB.emplace();
  adult.ExternalMetadata.TMDB->Keywords = "Erotic thriller";
  EXPECT_EQ(resolveTypeID(adult), "13");
  adult.Release.Resolution = "480p";
  EXPECT_EQ(resolveTypeID(adult), "7");
  api::PreparedMetadata remux;
  remux.Type = "REMUX";
  remux.Source = "blu-ray";
  remux.Anime = true;
  EXPECT_EQ(resolveTypeID(remux), "14");
  remux.Type = "ENCODE";
  EXPECT_EQ(resolveTypeID(remux), "16");
}

TEST(ARFormTest, TagsAndPoster) {
  api::PreparedMetadata m;
  m.ExternalMetadata.TMDB.emplace();
  m.ExternalMetadata.TMDB->Genres = "Action & Adventure, Drama, action";
  EXPECT_EQ(resolveTags(m), "Action, Adventure, Drama");
  m.ExternalIDs.IMDBID = 123456;
  EXPECT_EQ(resolveTags(m), "tt123456, Action, Adventure, Drama");
  EXPECT_EQ(resolvePoster(m), "");
  m.ExternalMetadata.TVmaze.emplace();
  m.ExternalMetadata.TVmaze->Poster = " https://tvmaze/p.jpg ";
  EXPECT_EQ(resolvePoster(m), "https://tvmaze/p.jpg");
}

}  // namespace
}  // namespace pomex::trackers::impl::ar

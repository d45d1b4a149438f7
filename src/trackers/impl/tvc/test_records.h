// Releases the TVC tests start from.
#pragma once

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::tvc::testrecords {

inline api::TMDBMetadata& tmdbOf(api::PreparedMetadata& meta) {
  if (!meta.ExternalMetadata.TMDB) meta.ExternalMetadata.TMDB.emplace();
  return *meta.ExternalMetadata.TMDB;
}

// Episode 3 of season 2 of a series, 1080p WEB-DL in HEVC.
inline api::PreparedMetadata episode() {
  api::PreparedMetadata m;
  m.Release.Title = "Borgen";
  m.Release.Resolution = "1080p";
  m.Release.Category = "TV";
  m.Type = "WEBDL";
  m.VideoCodec = "HEVC";
  m.SeasonInt = 2;
  m.EpisodeInt = 3;
  return m;
}

inline api::PreparedMetadata film() {
  api::PreparedMetadata m;
  m.Release.Title = "Some Film";
  m.Release.Year = 2019;
  m.Release.Resolution = "1080p";
  m.Release.Category = "MOVIE";
  m.Type = "ENCODE";
  m.VideoCodec = "AVC";
  return m;
}

}  // namespace pomex::trackers::impl::tvc::testrecords

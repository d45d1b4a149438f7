// Season and episode facts of a TV release, read from its name, its main video file's name and
// its file list: season, episode, the episodes of a multi-episode file, season packs, the air
// date of a daily show and an anime-style absolute number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::metadata::seasonep {

struct ExtractResult {
  int64_t Season = 0;
  int64_t Episode = 0;  // 0 for a pack
  bool TVPack = false;
  std::string DailyDate;  // "2023-05-17", or empty
  int64_t Absolute = 0;
  std::vector<int64_t> Episodes;  // only when the name carries two or more episode numbers

  friend bool operator==(const ExtractResult&, const ExtractResult&) = default;
};

// Reads the facts from path (a path or a bare name) and the record's VideoPath, FileList and
// Release.Season/Episode. Never fails; at most one folder listing (of path) is read.
ExtractResult Extract(std::string_view path, const api::PreparedMetadata& meta);

}  // namespace pomex::metadata::seasonep

// Tags elements: whole-file tags, per-track encoders, settings and languages, and the scoped
// tag sets of the whole file and of each track.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/matroska/tag_names.h"
#include "darodirar/analyser/container/matroska/tag_stats.h"

namespace pomex::darodirar::analyser {

struct matroskaTagSet {
  std::map<std::string, matroskaTagField> values;  // by normalised name
  int64_t next = 0;

  // Stores f under its name (a later field of a name wins); empty names or values are skipped.
  void Add(matroskaTagField f);
  // The fields in ascending byte order of name.
  std::vector<matroskaTagField> sorted() const;
};

struct matroskaScopedTags {
  matroskaTagSet general;
  std::map<uint64_t, matroskaTagSet> tracks;  // never UID 0
};

// The destination's fields win; the source's are added in their order.
void mergeMatroskaTagSet(matroskaTagSet* destination, const matroskaTagSet& source);
void mergeMatroskaScopedTags(matroskaScopedTags* destination, const matroskaScopedTags& source);

int matroskaEncoderScore(std::string_view encoder);
std::string preferMatroskaEncoder(const std::string& stored, const std::string& candidate);

struct matroskaTagResult {
  std::map<uint64_t, std::string> encoders;   // UID 0: the whole file
  std::map<uint64_t, std::string> settings;
  std::map<uint64_t, std::string> languages;  // never UID 0
  std::map<std::string, std::string> generalTags;
  matroskaTagStatsMap stats;  // never UID 0
  matroskaScopedTags scoped;
  size_t tagsElements = 0;

  // Whether anything but scoped tags was found.
  bool Found() const {
    return !encoders.empty() || !settings.empty() || !languages.empty() || !generalTags.empty() || !stats.empty();
  }
};

// encoded_date: the General "Encoded date" so far, against which statistics dates are checked.
matroskaTagResult parseMatroskaTags(std::span<const uint8_t> payload, std::string_view encoded_date);
// Every Tags element found anywhere in the buffer. The search resumes behind each element it
// parsed, so the bytes of one element are never searched again.
matroskaTagResult parseMatroskaTagsFromBuffer(std::span<const uint8_t> buffer, std::string_view encoded_date);
// Within the head a later Tags element's encoders and settings win (later_wins); beyond it the
// encoders compete by preference. Languages, general tags and scoped fields keep the first;
// statistics records merge.
void mergeMatroskaTagResult(matroskaTagResult* destination, const matroskaTagResult& source, bool later_wins);

}  // namespace pomex::darodirar::analyser

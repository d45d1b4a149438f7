// Tags elements: whole-file tags, per-track encoders, settings and languages, and the tag
// fields of the whole file and of each track.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

struct matroskaTagValue {
  std::string name;   // the tag path, names joined with "/"
  std::string value;
};

struct matroskaTagResult {
  std::map<uint64_t, std::string> encoders;   // UID 0: the whole file
  std::map<uint64_t, std::string> settings;
  std::map<uint64_t, std::string> languages;  // never UID 0
  std::map<std::string, std::string> generalTags;
  std::vector<matroskaTagValue> generalFields;                 // whole-file tags in file order
  std::map<uint64_t, std::vector<matroskaTagValue>> trackFields;  // per track UID
  size_t tagsElements = 0;

  bool Found() const {
    return !encoders.empty() || !settings.empty() || !languages.empty() || !generalTags.empty();
  }
};

matroskaTagResult parseMatroskaTags(std::span<const uint8_t> payload);
// Every Tags element found anywhere in the buffer. The search resumes behind each element it
// parsed, so the bytes of one element are never searched again.
matroskaTagResult parseMatroskaTagsFromBuffer(std::span<const uint8_t> buffer);
// Merges source into destination: entries destination lacks (or holds empty) are taken; with
// overwrite_encoders the encoder and settings entries of source win.
void mergeMatroskaTagResult(matroskaTagResult* destination, const matroskaTagResult& source, bool overwrite_encoders);

}  // namespace pomex::darodirar::analyser

// Tags into the streams: encoders, settings and tag languages by per-codec rules, the tag
// fields of the General and track streams, and the completeness tests of the tag reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/matroska/tags.h"
#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser {

// Which of several encoder texts is preferred can also be settled by matroskaEncoderScore, which
// ranks them while tags are parsed.
std::string selectEncoder(const std::vector<std::string>& encoders, std::string_view word);
// parseMatroskaTags fills maps of this shape by track UID, with key 0 for tags whose targets name
// no track.
void applyMatroskaEncoders(std::vector<Stream*> streams, const std::map<uint64_t, std::string>& encoders,
                           const std::map<uint64_t, std::string>& settings);
// In the languages that parseMatroskaTags collects there is no key 0, and the text is the language
// marked on the LANGUAGE tag, not that tag's own value.
void applyMatroskaTagLanguages(std::vector<Stream*> streams, const std::map<uint64_t, std::string>& languages);
bool matroskaHasCompleteTagLanguages(const std::vector<Stream*>& streams,
                                     const std::map<uint64_t, std::string>& languages);
bool matroskaHasCompleteTagEncoders(const std::vector<Stream*>& streams, const std::map<uint64_t, std::string>& encoders,
                                    const std::map<uint64_t, std::string>& settings);

struct matroskaTagJSON {
  std::map<std::string, std::string> recognised;
  // As a vector this keeps insertion order and would admit a repeated key, which the map above
  // cannot hold.
  std::vector<structuredMember> extras;
};
matroskaTagJSON matroskaTagFieldsForJSON(const std::vector<matroskaTagField>& fields, std::string_view kind);
bool streamHasCanonicalStructuredField(std::string_view key, const Stream& stream);
void mergeMatroskaDynamicCanonicalExtras(Stream* stream, const std::vector<structuredMember>& members);
// matroskaScopedTags holds one field set per track UID beside the general set.
void applyMatroskaTrackTags(std::vector<Stream*> streams, const matroskaScopedTags& tags);

}  // namespace pomex::darodirar::analyser

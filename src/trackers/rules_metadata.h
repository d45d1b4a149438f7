// The metadata some trackers insist on before an upload (an IMDb id, fetched TMDB metadata, a
// TVDB series title, a poster), as a policy each tracker registers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/stored_records.h"
#include "base/tracker_table.h"

namespace pomex::trackers {

// "movie", "tv" or "any".
using MetadataScope = std::string;
inline constexpr std::string_view kMetadataScopeMovie = "movie";
inline constexpr std::string_view kMetadataScopeTV = "tv";
inline constexpr std::string_view kMetadataScopeAny = "any";

// One kind of proof that the release is identified: "tmdb", "imdb", "tvdb", "tvdb_title",
// "tvmaze", "poster", or an id alone: "tmdb_id_only", "imdb_id_only", "tvdb_id_only",
// "tvmaze_id_only".
using MetadataField = std::string;

struct MetadataRequirement {
  MetadataScope Scope;
  std::vector<MetadataField> AnyOf;  // holds when one of these is present
  api::RuleFailureSeverity Severity;  // "warning", or empty for blocking
  // The failure's text where the tracker words it itself; else one naming the missing fields.
  std::string Message = {};
};

struct TrackerMetadataPolicy {
  // The category must be movie or tv before any requirement is looked at.
  bool RequireKnownCategory = false;
  std::vector<MetadataRequirement> Requirements;
};

// The trackers' registered policies. Registering a tracker again replaces its policy.
class MetadataPolicyRegistry {
 public:
  void Register(std::string_view tracker, TrackerMetadataPolicy policy);
  std::optional<TrackerMetadataPolicy> Find(std::string_view tracker) const;

 private:
  TrackerTable<TrackerMetadataPolicy> rows_;
};

// The process-wide table the upload rules read.
MetadataPolicyRegistry& MetadataPolicies();

// The tracker's policy (a copy the caller may change): its registered policy, else the default of
// the UNIT3D-kind trackers; found is false for every other tracker.
struct MetadataPolicyLookup {
  TrackerMetadataPolicy policy;
  bool found = false;
};
MetadataPolicyLookup MetadataPolicyFor(std::string_view tracker);

}  // namespace pomex::trackers

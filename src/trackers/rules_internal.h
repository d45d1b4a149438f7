// The pieces of the rule evaluation, shared by its files, their tests and the trackers' own rules
// (which their homes register). Not for other callers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"
#include "trackers/rules.h"
#include "trackers/rules_metadata.h"

namespace pomex::trackers {

inline constexpr std::string_view kRuleReasonFallback = "rule requirement not met";

// A failure as every rule source builds it: the reason trimmed, an empty one replaced.
api::RuleFailure makeRuleFailure(std::string_view rule, std::string_view reason,
                                 std::string_view severity = "");

// ---- Release values and small tests ----

// The rank of a resolution text ("720p" is 5); 0 for one outside the table.
int64_t resolutionRank(std::string_view resolution);
// A recorded source path belongs to the release: blank, or equal to its source ignoring case.
bool sourceMatches(std::string_view recorded, std::string_view source);
std::string resolveCategory(const api::PreparedMetadata& meta);  // lower case
std::string resolveType(const api::PreparedMetadata& meta);      // upper case
std::string resolveGroup(const api::PreparedMetadata& meta);     // trimmed
std::string resolveResolution(const api::PreparedMetadata& meta);  // lower case
std::string detectResolution(std::string_view releaseName);
bool isDiscType(std::string_view discType);
bool isHEVC(const api::PreparedMetadata& meta);
bool hasTypeRequirement(std::string_view type, const std::vector<std::string>& types);
bool hasSingleFileFolder(const api::PreparedMetadata& meta);
bool hasReleaseToken(const std::vector<std::string>& tokens, const api::PreparedMetadata& meta);
bool isAdultContent(const api::PreparedMetadata& meta);
bool externalMetadataMatchesCurrentSource(const api::PreparedMetadata& meta);
std::vector<std::string> splitCSV(std::string_view text);
std::vector<std::string> normalizeStrings(const std::vector<std::string>& values);
bool containsAny(const std::vector<std::string>& values, const std::vector<std::string>& candidates);
std::string resolveOriginalLanguage(const api::PreparedMetadata& meta);

struct LanguageVerdict {
  bool satisfied = true;
  std::string reason;
};
LanguageVerdict evaluateLanguageRule(const std::optional<LanguageRule>& rule, const api::PreparedMetadata& meta);

// ---- Metadata requirements and the modified-release check ----

struct MetadataRequirementsResult {
  std::vector<api::RuleFailure> failures;
  bool hasPolicy = false;
};
MetadataRequirementsResult evaluateMetadataRequirements(std::string_view tracker, const api::PreparedMetadata& meta);
bool metadataFieldPresent(std::string_view field, const api::PreparedMetadata& meta);
std::string metadataFieldList(const std::vector<MetadataField>& fields);
bool providerMetadataCurrent(const api::PreparedMetadata& meta);

struct RenameVerdict {
  bool renamed = false;
  std::string reason;
};
RenameVerdict isRenamedRelease(const api::PreparedMetadata& meta);
bool skipsStandardRenameCheck(std::string_view group);
// The first rename token in the lower-cased name, or "".
std::string arrRenameToken(std::string_view name);
std::vector<std::string> candidateReleaseNames(const api::PreparedMetadata& meta);
bool isRenamedReleaseName(std::string_view name, std::string_view group);

// ---- The evaluation ----

// EvaluateRules with the rule sets taken from lookup (which may be empty) and the AZ-family age
// measured in currentYear.
std::optional<std::vector<api::RuleFailure>> evaluateRulesWith(const Context& ctx, std::string_view tracker,
                                                               api::Logger* logger, const api::PreparedMetadata& meta,
                                                               const RuleSetLookup& lookup, int64_t currentYear);

}  // namespace pomex::trackers

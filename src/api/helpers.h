// Small functions every subsystem shares: history labels, log-level words, rule-failure
// severities, menu selection sources and copies of description groups.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/request.h"
#include "api/stored_records.h"
#include "base/error.h"

namespace pomex::api {

// The history label of an upload status; an empty status gives "Rule Issues" when there are
// blocking failures, else "Stored".
std::string HistoryStatusLabel(std::string_view status, int64_t blockingFailures);

// "info" (also for the empty text), "warn" (or "warning"), "debug", "error" or "trace";
// other words fail with "logging: unknown level %q".
pomex::Result<std::string> ParseLogLevel(std::string_view text);

// "warning" only for exactly "warning"; everything else, the empty text included, is "blocking".
RuleFailureSeverity NormalizeRuleFailureSeverity(std::string_view severity);
bool IsBlockingRuleFailure(const RuleFailure& failure);
bool HasBlockingRuleFailures(const std::vector<RuleFailure>& failures);
int64_t CountBlockingRuleFailures(const std::vector<TrackerRuleFailure>& failures);
std::vector<RuleFailure> BlockingRuleFailures(const std::vector<RuleFailure>& failures);
std::vector<RuleFailure> WarningRuleFailures(const std::vector<RuleFailure>& failures);

// The trimmed source is exactly "menu" or "dvd_menu".
bool IsDiscMenuSelectionSource(std::string_view source);

// Independent copies of the groups (their tracker lists and image-host feedback included).
std::vector<DescriptionBuilderGroup> CloneDescriptionBuilderGroups(const std::vector<DescriptionBuilderGroup>& groups);

// Returned by the metadata service when only some selected playlists of a Blu-ray folder have
// cached reports and the request neither confirms a rescan nor runs unattended.
class BDMVRescanRequiredError : public ErrorNode {
 public:
  std::string SourcePath;
  std::vector<std::string> SelectedPlaylists;
  std::vector<std::string> CachedPlaylists;
  std::vector<std::string> MissingPlaylists;

  BDMVRescanRequiredError() = default;
  BDMVRescanRequiredError(std::string sourcePath, std::vector<std::string> selected,
                          std::vector<std::string> cached, std::vector<std::string> missing)
      : SourcePath(std::move(sourcePath)),
        SelectedPlaylists(std::move(selected)),
        CachedPlaylists(std::move(cached)),
        MissingPlaylists(std::move(missing)) {}

  std::string Message() const override;
};

// The message of err when it is a BDMVRescanRequiredError; empty for a missing one.
std::string BDMVRescanRequiredMessage(const BDMVRescanRequiredError* err);

}  // namespace pomex::api

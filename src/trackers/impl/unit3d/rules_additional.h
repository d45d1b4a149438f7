// Upload rules of the UNIT3D sites (and of ANT, BHD and NBL) beyond the framework's generic
// ones: plain rule sets plus a few site checks. The framework evaluates them; the composition
// root installs RulesFor as the framework's rule-set lookup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/context.h"
#include "trackers/rules.h"

namespace pomex::trackers::impl::unit3d::additional {

// The tracker's rule set (id trimmed, any case); none for a tracker without one. Every call
// builds a new set, so the caller may change it.
std::optional<trackers::RuleSet> RulesFor(std::string_view tracker);

// Rank of a resolution text ("480i" 1 … "8640p" 11); 0 for any other text.
int resolutionRank(std::string_view resolution);

// The site checks, as the rule sets carry them.
trackers::ExtraCheckResult checkBHDRequirements(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkBLUContainer(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkLUMERequirements(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkLUMEResolution(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkOTWGenres(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkSHRIRegion(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkTTRSubtitleOnly(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);
trackers::ExtraCheckResult checkULCXRules(const Context& ctx, const api::PreparedMetadata& meta, api::Logger* log);

}  // namespace pomex::trackers::impl::unit3d::additional

// The upload rules of the family's three sites, which replace the generic rule set for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::avistaz {

// At least 50 calendar years old in currentYear (UTC); a year of 0 or below never is.
bool isOlderThan50Years(const api::PreparedMetadata& meta, int64_t currentYear);
bool isOlderThan50Years(const api::PreparedMetadata& meta);
bool intersects(const std::vector<std::string>& codes, const std::vector<std::string_view>& set);
const std::vector<std::string_view>& cinemaZCountries();
const std::vector<std::string_view>& czAllowedCountries();
// id is "AZ", "CZ" or "PHD".
std::vector<api::RuleFailure> evaluateAZFamilyRules(std::string_view id, const api::PreparedMetadata& meta,
                                                    int64_t currentYear);
std::vector<api::RuleFailure> evaluateAZFamilyRules(std::string_view id, const api::PreparedMetadata& meta);
using RuleFailureAppender = std::function<void(std::string_view rule, std::string_view reason)>;
void evaluatePHDTechnicalRules(const api::PreparedMetadata& meta, const RuleFailureAppender& add);

}  // namespace pomex::trackers::impl::avistaz

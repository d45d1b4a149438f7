// The description builder's groups: the tracker service's descriptions with the stored overrides
// laid over them, and the tests for the metadata some descriptions need.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "api/stored_records.h"
#include "config/config.h"
#include "core/package_functions.h"

namespace pomex::core {

// A release's stored overrides by normalised group key.
using DescriptionOverrideMap = std::map<std::string, api::DescriptionOverride>;

// A stored, non-blank edit of the group's key becomes its text, marked; false when there is none.
bool applyStoredDescriptionOverride(api::DescriptionBuilderGroup& group, const DescriptionOverrideMap& overrides,
                                    const PackageFunctions& fn);
// The given groups with the stored edits laid over them.
std::vector<api::DescriptionBuilderGroup> withStoredDescriptionOverrides(
    std::vector<api::DescriptionBuilderGroup> groups, const DescriptionOverrideMap& overrides,
    const PackageFunctions& fn);
api::DescriptionBuilderGroup buildDescriptionBuilderGroup(const DescriptionOverrideMap& overrides,
                                                          const api::PreparationDescription& description,
                                                          const PackageFunctions& fn);
// A title logo, Brazilian-Portuguese texts or an episode overview is wanted and missing.
bool descriptionBuilderNeedsExternalMetadata(const std::vector<std::string>& trackers, const config::Config& cfg,
                                             const api::PreparedMetadata& meta, const PackageFunctions& fn);
bool descriptionBuilderNeedsPTBRMetadata(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
                                         const PackageFunctions& fn);
bool descriptionBuilderEpisodeLike(const api::PreparedMetadata& meta);

}  // namespace pomex::core

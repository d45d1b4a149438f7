// The description groups of the preparation preview: trackers that would get the same text are
// shown once, under a key that comes out the same for the same release and settings.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "api/results.h"

namespace pomex::trackers {

std::string preparationGroupKey(std::string_view group, std::string_view host, std::string_view scope);
std::string preparationBlockedImageHostGroupKey(std::string_view tracker);
std::string preparationDescriptionBaseGroup(std::string_view key);
std::string preparationVariantGroupKey(std::string_view key, int n);
std::vector<std::string> normalizedPreparationGroupTrackers(const std::vector<std::string>& trackers);
std::string stablePreparationDescriptionGroupKey(std::string_view base, const std::vector<std::string>& trackers);
void stabilizePreparationDescriptionGroupKeys(std::vector<api::PreparationDescription>& groups);
int imageHostStatusRank(std::string_view status);
std::vector<std::string> appendUniqueStrings(const std::vector<std::string>& list, const std::vector<std::string>& more);
std::vector<api::ImageHostWarning> appendUniqueImageHostWarnings(const std::vector<api::ImageHostWarning>& list,
                                                                 const std::vector<api::ImageHostWarning>& more);
api::ImageHostFeedback mergePreparationImageHostFeedback(const api::ImageHostFeedback& current,
                                                         const api::ImageHostFeedback& incoming);
api::ImageHostFeedback blockedPreparationImageHostFeedback(api::ImageHostFeedback feedback);

// The working table of one preview: groups by key, in the order they were made.
struct preparationGroups {
  std::map<std::string, api::PreparationDescription> byKey;
  std::vector<std::string> order;
};
// The group the record joins: found by key and content (UNIT3D groups by content alone), or made.
api::PreparationDescription& preparationDescriptionGroup(preparationGroups& groups, std::string_view key,
                                                         const api::PreparationDescription& record);

}  // namespace pomex::trackers

// The description builder's groups: the tracker service's descriptions with the stored overrides
// laid over them, and the tests for the metadata some descriptions need.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/request.h"
#include "api/results.h"
#include "api/stored_records.h"
#include "config/config.h"
#include "core/package_functions.h"

namespace pomex::core {

// One description the user saved for a release, with the trackers it was saved for.
struct StoredDescriptionEdit {
  api::DescriptionOverride stored;
  // Upper-case and sorted; for an edit stored without them, what its group key names, or empty
  // when the key names no set.
  std::vector<std::string> trackers;
  // The kind of group it was saved under: the group key's first part ("unit3d"); a group of
  // that kind is offered it.
  std::string kind;
};
using StoredDescriptionEdits = std::vector<StoredDescriptionEdit>;

// The trackers as an edit keeps them: upper-case, sorted, once each.
std::vector<std::string> descriptionEditTrackers(const std::vector<std::string>& trackers);
// The kind of description group a key names: its first part, lower-case.
std::string descriptionGroupKind(std::string_view key);
// The trackers a group key names by itself ("ptp", "unit3d|aither+ldu|global",
// "unit3d|aither|tracker:aither"), or none when it names no set ("unit3d", "unit3d|imgbox|global").
std::vector<std::string> trackersNamedByGroupKey(std::string_view key, const PackageFunctions& fn);
StoredDescriptionEdits storedDescriptionEdits(std::vector<api::DescriptionOverride> rows, const PackageFunctions& fn);
// Edits stored before they kept their trackers stand for the set their key names (the previews
// use them so): a save or a reset for these trackers removes them too, or the next preview would
// bring the earlier text back.
Status removeEarlierDescriptionEdits(const Context& ctx, api::MetadataRepository& repo, const std::string& path,
                                     const std::vector<std::string>& trackers, const PackageFunctions& fn);
// The edit saved for exactly the trackers the group serves, whatever the group is called now
// (another image host, pictures blocked); null when there is none.
const StoredDescriptionEdit* descriptionEditForGroup(const StoredDescriptionEdits& edits,
                                                     const std::vector<std::string>& groupTrackers);

// The edit saved for the group's trackers becomes its text, marked; false when there is none.
bool applyStoredDescriptionOverride(api::DescriptionBuilderGroup& group, const StoredDescriptionEdits& edits,
                                    const PackageFunctions& fn);
bool applyStoredDescriptionOverride(api::PreparationDescription& description, const StoredDescriptionEdits& edits,
                                    const PackageFunctions& fn);
// The given groups with the stored edits laid over them.
std::vector<api::DescriptionBuilderGroup> withStoredDescriptionOverrides(
    std::vector<api::DescriptionBuilderGroup> groups, const StoredDescriptionEdits& edits,
    const PackageFunctions& fn);
api::DescriptionBuilderGroup buildDescriptionBuilderGroup(const StoredDescriptionEdits& edits,
                                                          const api::PreparationDescription& description,
                                                          const PackageFunctions& fn);
// Offers each group the edits of its kind, or of its trackers, that it does not use; answers the
// edits that no group uses or offers.
std::vector<api::DescriptionEditNote> offerOtherDescriptionEdits(std::vector<api::DescriptionBuilderGroup>& groups,
                                                                 const StoredDescriptionEdits& edits,
                                                                 const PackageFunctions& fn);
api::DescriptionEditNote descriptionEditNote(const StoredDescriptionEdit& edit, const PackageFunctions& fn);
// A title logo, Brazilian-Portuguese texts or an episode overview is wanted and missing.
bool descriptionBuilderNeedsExternalMetadata(const std::vector<std::string>& trackers, const config::Config& cfg,
                                             const api::PreparedMetadata& meta, const PackageFunctions& fn);
bool descriptionBuilderNeedsPTBRMetadata(const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
                                         const PackageFunctions& fn);
bool descriptionBuilderEpisodeLike(const api::PreparedMetadata& meta);

}  // namespace pomex::core

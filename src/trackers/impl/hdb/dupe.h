// The HDB search: the site's JSON API by IMDb id, else TVDB id, else the release name, with the
// category, codec and medium numbers of the release; the passkey stays out of the entries.
#pragma once

#include <cstdint>
#include <string>

#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::impl::hdb {

// The numbers the search sends: the first category word (a documentary or concert overrides
// it) and the medium from the release type, whose first word that is no category is taken.
int64_t hdbSearchCategoryID(const api::PreparedMetadata& meta);
int64_t hdbSearchMediumID(const api::PreparedMetadata& meta);
std::string resolveHDBSearchType(const api::PreparedMetadata& meta);

// The search the registry builds.
dupechecking::HandlerPtr NewDupeSearch(const dupechecking::HandlerDeps& deps);

}  // namespace pomex::trackers::impl::hdb

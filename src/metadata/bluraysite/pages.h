// Readers of the site's three page kinds: quick-search results, a movie's releases list and one
// release's page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/provider_metadata.h"
#include "base/error.h"
#include "metadata/bluraysite/client.h"

namespace pomex::metadata::bluraysite::internal {

struct movieLink {
  std::string Title;
  std::string Year;
  std::string ReleasesURL;  // the movie page + "#Releases"
  std::string ProductID;
};

Result<std::vector<movieLink>> parseMovieLinks(const Site& site, std::string_view page);
Result<std::vector<api::BlurayReleaseCandidate>> parseReleaseInfo(const Site& site, std::string_view page,
                                                                  api::Logger& logger, const LookupInput& input);
Status parseReleaseDetails(const Site& site, std::string_view page, api::BlurayReleaseCandidate& candidate);

std::string countryToRegion(std::string_view name);
// The link made absolute against the site; http(s) links are kept as they are.
std::string absolutize(const Site& site, std::string_view link);
// Whether an absolute link lies on the site itself (its host, with or without "www.").
bool onSite(const Site& site, std::string_view link);

}  // namespace pomex::metadata::bluraysite::internal

// What sets one UNIT3D site apart from the generic form: its own type, resolution and category
// id resolvers and the extra fields it expects. Sites without a profile, and empty slots, keep
// the generic rules.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/adapter.h"
#include "trackers/impl/unit3d/ids_sites.h"

namespace pomex::trackers::impl::unit3d {

struct unit3DSiteProfile {
  // The site's type, resolution and category id resolvers. A blank or "0" type id fails the
  // upload; the other two are sent whatever they give.
  SiteResolvers ids;
  // Runs last on the finished field table; adds or replaces fields.
  std::function<void(const UploadRequest&, std::map<std::string, std::string>&)> applyAdditionalPayload;
};

// The profile of the id (trimmed, any case); none for a blank id or a site without one.
std::optional<unit3DSiteProfile> unit3DSiteProfileFor(std::string_view tracker);
// The ids that have a profile, ascending.
std::vector<std::string> unit3DProfileIDs();

// The extra-field functions of the five sites that have them.
void applyACMExtras(const UploadRequest& req, std::map<std::string, std::string>& fields);  // SHRI too
void applyAITHERExtras(const UploadRequest& req, std::map<std::string, std::string>& fields);
void applyLSTExtras(const UploadRequest& req, std::map<std::string, std::string>& fields);
void applyPTExtras(const UploadRequest& req, std::map<std::string, std::string>& fields);

}  // namespace pomex::trackers::impl::unit3d

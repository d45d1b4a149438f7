// The tracker icon of the front end: the tracker resolved to its domain and site URL from the
// settings, then fetched (or read from the cache) by the icon fetcher.
#include "guiapp/accounts_internal.h"

#include "config/tracker_defaults.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "services/trackericon/trackericon.h"

namespace pomex::guiapp::internal {

Result<std::string> IconsController::GetTrackerIcon(const std::string& tracker, const std::string& iconURL) {
  const Context ctx = rt_.runtimeContext();
  const config::Config cfg = rt_.currentConfig();
  auto [domain, siteURL] = config::ResolveTrackerDomain(cfg, tracker);
  const std::string& url = iconURL.empty() ? siteURL : iconURL;
  Result<std::string> icon = services::trackericon::GetTrackerIcon(ctx, cfg.MainSettings.DBPath, domain, url);
  if (!icon) return Unexpected(wrapGUIError(icon.error()));
  return icon;
}

void IconsController::bindMethods(MethodTable& t) {
  t.add("GetTrackerIcon", *this, &IconsController::GetTrackerIcon, bind::kZeroOnError);
}

}  // namespace pomex::guiapp::internal

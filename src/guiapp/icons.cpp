// The tracker icon of the front end: the tracker resolved to its domain and site URL from the
// settings, then fetched (or read from the cache) by the icon fetcher.
#include "guiapp/accounts_internal.h"

#include "config/tracker_defaults.h"
#include "guiapp/app.h"
#include "guiapp/bind_internal.h"
#include "services/trackericon/trackericon.h"

namespace pomex::guiapp::internal {

Result<std::string> IconsController::GetTrackerIcon(const std::string& tracker, const std::string& iconURL) {
  const Context ctx = app_.runtimeContext();
  const config::Config cfg = app_.currentConfig();
  auto [domain, siteURL] = config::ResolveTrackerDomain(cfg, tracker);
  const std::string& url = iconURL.empty() ? siteURL : iconURL;
  Result<std::string> icon = services::trackericon::GetTrackerIcon(ctx, cfg.MainSettings.DBPath, domain, url);
  if (!icon) return Unexpected(wrapGUIError(icon.error()));
  return icon;
}

}  // namespace pomex::guiapp::internal

namespace pomex::guiapp {

Result<std::string> App::GetTrackerIcon(const std::string& tracker, const std::string& iconURL) {
  return icons_->GetTrackerIcon(tracker, iconURL);
}

void bind::bindIconMethods(MethodTable& t) {
  t.add("GetTrackerIcon", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string tracker, iconURL;
    POMEX_RETURN_IF_ERROR(bind::arg(args, 0, tracker));
    POMEX_RETURN_IF_ERROR(bind::arg(args, 1, iconURL));
    Result<std::string> icon = a.GetTrackerIcon(tracker, iconURL);
    r = icon ? *icon : std::string();
    if (!icon) return Unexpected(icon.error());
    return OkStatus();
  });
}

}  // namespace pomex::guiapp

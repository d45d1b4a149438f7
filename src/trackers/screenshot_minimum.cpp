#include "trackers/screenshot_minimum.h"

#include "base/format.h"
#include "config/setting_labels.h"

namespace pomex::trackers {

std::optional<std::string> ScreenshotMinimumRefusal(std::string_view tracker, int64_t got, int64_t wanted) {
  if (got >= wanted) return std::nullopt;
  // The setting is named as the Settings screen labels it: the user finds it there.
  return Sprintf("%s would get %d uploaded %s in its description; the setting “%s” asks for %d.", std::string(tracker),
                 got, got == 1 ? "screenshot" : "screenshots", std::string(config::kMinSuccessfulUploadsLabel), wanted);
}

}  // namespace pomex::trackers

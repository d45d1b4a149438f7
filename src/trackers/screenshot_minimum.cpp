#include "trackers/screenshot_minimum.h"

#include "base/format.h"

namespace pomex::trackers {

std::optional<std::string> ScreenshotMinimumRefusal(std::string_view tracker, int64_t got, int64_t wanted) {
  if (got >= wanted) return std::nullopt;
  return Sprintf("%s would get %d uploaded screenshots in its description; min_successful_image_uploads requires %d.",
                 std::string(tracker), got, wanted);
}

}  // namespace pomex::trackers

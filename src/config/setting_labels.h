// The settings the program names in what it tells the user, by the label the Settings screen
// gives them (gui/frontend/src/settings-labels.ts; a front-end test holds the two the same).
#pragma once

#include <string_view>

namespace pomex::config {

// ScreenshotHandling.MinSuccessfulUploads ("min_successful_image_uploads").
inline constexpr std::string_view kMinSuccessfulUploadsLabel = "Uploaded screenshots required";

}  // namespace pomex::config

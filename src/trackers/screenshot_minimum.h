// The settings' floor of uploaded screenshots in a description: one rule for the description
// resolution that refuses a tracker and for the steps that say whether their result will pass it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::trackers {

// The words that refuse a tracker whose description would carry got uploaded screenshots where
// the settings ask for wanted; nothing when it passes.
std::optional<std::string> ScreenshotMinimumRefusal(std::string_view tracker, int64_t got, int64_t wanted);

}  // namespace pomex::trackers

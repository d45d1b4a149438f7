// Patterns and helpers the builder and the cleaners share.
#pragma once

#include <string>
#include <string_view>

#include "base/regex.h"

namespace pomex::services::description::unit3d {

// "[url=<link>][img…]<image>[/img][/url]": group 1 the link, group 2 the image URL.
const Regexp& linkedImagePattern();
// "[img…]<image>[/img]": group 1 the image URL.
const Regexp& imagePattern();
// imgbox and pixhost thumbnails as their full-size images; other URLs trimmed.
std::string normalizeRawImageURL(std::string_view raw);

}  // namespace pomex::services::description::unit3d

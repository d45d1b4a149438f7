// The image-host key of an image URL: the short lower-case host names that the image-host
// policy and the uploaders use ("imgbox", "pixhost", ...).
#pragma once

#include <string>
#include <string_view>

namespace pomex::services::imagehost {

// The host key of the URL's host; the URL's lower-case host (with its port and "www." when
// written) when no known host catches it; "" when the text holds no usable host. Safe from any
// thread.
std::string ExtractHost(std::string_view rawURL);

}  // namespace pomex::services::imagehost

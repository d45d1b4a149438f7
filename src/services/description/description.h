// Description previews: BBCode (or pasted HTML) in, sanitised HTML out.
#pragma once

#include <string>
#include <string_view>

namespace pomex::services::description {

// The preview of a description: sanitised HTML, empty for a blank text. Pure; any thread.
std::string Render(std::string_view description);

}  // namespace pomex::services::description

#include "base/tracker_id.h"

#include "base/strings.h"

namespace pomex {

std::string NormalizeTrackerID(std::string_view id) { return strings::ToUpper(strings::TrimSpace(id)); }

}  // namespace pomex

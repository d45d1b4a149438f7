// The release record under the short name the area's tests use, declared once for the area.
#pragma once

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::unit3d {

using Meta = api::PreparedMetadata;

}  // namespace pomex::trackers::impl::unit3d

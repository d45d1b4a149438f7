// The release's technical text for upload forms: the Blu-ray quick summary, else the media
// report's text. The kit reads them (its report reader); the framework's callers use these names.
#pragma once

#include "trackers/impl/commonhttp/description.h"

namespace pomex::trackers {

using impl::commonhttp::ReadBDInfo;
using impl::commonhttp::ReadBDinfoOrDarodIrar;

}  // namespace pomex::trackers

// The release's technical text for upload forms: the Blu-ray quick summary, else the media
// report's text.
#pragma once

#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "base/error.h"

namespace pomex::trackers {

// The quick summary of the first selected playlist in the release working folder; "" when
// there is none.
Result<std::string> ReadBDInfo(std::string_view dbPath, const api::PreparedMetadata& meta);
// ReadBDInfo for a BDMV release, else the DarodIrar text report, else the VOB report text.
std::string ReadBDinfoOrDarodIrar(std::string_view dbPath, const api::PreparedMetadata& meta);

}  // namespace pomex::trackers

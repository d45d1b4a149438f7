// Running times and names as upload forms want them: whole minutes from the analysis reports
// (DarodIrar durations in their written forms, the BDInfo playlist length) before the
// providers' figures, and names without diacritics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"

namespace pomex::trackers::impl::commonhttp {

// A bare number above this in a duration value is a count of milliseconds.
inline constexpr double kBareMillisecondsThreshold = 10000;

// Minutes of the first "Duration[/String[123]]:" line of a report that reads as more than 0.
int64_t ParseReportDurationMinutes(std::string_view report);
// Minutes of one value: "PT1H52M33S", "1 h 52 min", "01:52:33.456" or a bare millisecond count;
// rounded half away from zero; 0 when it cannot be read.
int64_t ParseDurationValueMinutes(std::string_view value);
// Minutes of a BDInfo playlist length "h:mm:ss[.fff]" (exactly three parts); 0 otherwise.
int64_t ParseBDInfoLengthMinutes(std::string_view length);
// The release's running time: the DarodIrar report, the DVD VOB report, the BDInfo length of a
// BDMV folder, then IMDb's, TMDB's (taken as it is once present) and TVmaze's figures; 0 when none.
int64_t ResolveRuntimeMinutes(const api::PreparedMetadata& meta);

// The text without combining marks: canonically decomposed, non-spacing marks (Mn) dropped,
// composed again ("Amélie Poulain" -> "Amelie Poulain").
std::string StripDiacritics(std::string_view text);

}  // namespace pomex::trackers::impl::commonhttp

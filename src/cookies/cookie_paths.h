// Where the older per-tracker cookie files live: "<data root>/cookies/<tracker id><suffix>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex::cookies {

// One path per suffix, in order; creates the cookies folder (0700). Empty for a blank database
// path or tracker id, and for an id that is not a plain file name (a "/", "." or "..", a NUL),
// so that no id can name a file outside the cookies folder.
std::vector<std::string> CookiePathCandidates(std::string_view db_path, std::string_view tracker_id,
                                              const std::vector<std::string>& suffixes);

}  // namespace pomex::cookies

// For tests: an older cookie file as a browser exports it, other sites' cookies beside the site's.
#pragma once

#include <string>
#include <string_view>

#include "base/files.h"
#include "cookies/cookie_paths.h"

namespace pomex::cookies {

// Writes the tracker's older Netscape cookie file (beside the database at db_path): own_lines
// between a cookie of ".bank.example" ("bank") and one of "mail.example" ("mail"), none of which
// a site of the tests may receive. False when the file cannot be written.
inline bool WriteMixedCookieFile(std::string_view db_path, std::string_view tracker, std::string_view own_lines) {
  auto paths = CookiePathCandidates(db_path, tracker, {".txt"});
  if (paths.size() != 1) return false;
  std::string body = ".bank.example\tTRUE\t/\tTRUE\t0\tbank\tsecret\n";
  body += own_lines;
  body += "mail.example\tFALSE\t/\tFALSE\t0\tmail\tx\n";
  return files::WriteFile(paths[0], body, 0600).has_value();
}

}  // namespace pomex::cookies

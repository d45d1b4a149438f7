// Page probes: whether a page a site answered with shows a live session, and tokens read from
// the head of a page. The markers are a site's; the probing is shared.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "httpclient/client.h"

namespace pomex::trackers::impl::commonhttp {

// Tokens sit in a page's head or its first form: ProbeToken reads no further than this.
inline constexpr size_t kTokenProbeBytes = 256 * 1024;

struct PageProbe {
  // Lower-case fragments any of which marks a logged-out page.
  std::vector<std::string> loggedOutTexts;
  // A login form (name="username" or name="password") marks a logged-out page.
  bool loginFormLoggedOut = false;
  // The site's logged-in test on the body as it came; nil: any page not logged out.
  std::function<bool(std::string_view body)> loggedIn;
};

// Whether the body looks logged out by the probe's markers (compared on the lower-cased body).
bool LooksLoggedOut(const PageProbe& probe, std::string_view body);
bool LooksLoggedIn(const PageProbe& probe, std::string_view body);
// A redirect (3xx) whose Location, trimmed and lower-cased, contains "login".
bool IsLoginRedirect(const httpclient::Response& resp);
// The value of the input (or meta tag) named name within the page's first firstBytes bytes.
std::optional<std::string> ProbeToken(std::string_view page, std::string_view name,
                                      size_t firstBytes = kTokenProbeBytes);

}  // namespace pomex::trackers::impl::commonhttp

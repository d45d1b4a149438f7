#include "trackers/impl/commonhttp/page_probe.h"

#include "base/strings.h"
#include "web/html_form.h"

namespace pomex::trackers::impl::commonhttp {

bool LooksLoggedOut(const PageProbe& probe, std::string_view body) {
  std::string lowered = strings::ToLower(body);
  for (const std::string& t : probe.loggedOutTexts) {
    if (strings::Contains(lowered, t)) return true;
  }
  return probe.loginFormLoggedOut &&
         (strings::Contains(lowered, "name=\"username\"") || strings::Contains(lowered, "name=\"password\""));
}

bool LooksLoggedIn(const PageProbe& probe, std::string_view body) {
  if (LooksLoggedOut(probe, body)) return false;
  return !probe.loggedIn || probe.loggedIn(body);
}

bool IsLoginRedirect(const httpclient::Response& resp) {
  if (resp.status < 300 || resp.status > 399) return false;
  return strings::Contains(strings::ToLower(strings::TrimSpace(resp.Header("Location"))), "login");
}

std::optional<std::string> ProbeToken(std::string_view page, std::string_view name, size_t firstBytes) {
  web::HTMLDocument doc = web::ParseHTML(page.substr(0, std::min(firstBytes, page.size())));
  return web::TokenByName(doc.get(), name);
}

}  // namespace pomex::trackers::impl::commonhttp

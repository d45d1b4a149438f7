/*
 * Maps a site's options onto the HTTP client's, leaving that client's default wherever an optional
 * one is unset.
 */
#include "trackers/impl/commonhttp/site_client.h"

#include <utility>

namespace pomex::trackers::impl::commonhttp {

httpclient::Client NewSiteClient(const SiteClientOptions& options) {
  httpclient::ClientOptions o;
  o.total_timeout = options.timeout;
  // Tests presence, not value, so an explicit 0 is passed on.
  if (options.max_body_bytes) o.max_body_bytes = *options.max_body_bytes;
  if (options.redirect) o.redirect = *options.redirect;
  if (options.user_agent) o.user_agent = *options.user_agent;
  o.cookie_jar = options.jar;
  return httpclient::Client(std::move(o));
}

}  // namespace pomex::trackers::impl::commonhttp

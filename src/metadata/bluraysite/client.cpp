/*
 * Looks up the disc releases of a film by its IMDb ID and returns them as scored candidates, with
 * a selection worked out at the end. The search page leads to films, each film to a list of
 * releases, and each release to its details page. Every page goes through one fetch method, which
 * keeps requests and redirects on the site and charges them to a budget shared by the whole
 * lookup. A failed search ends the lookup, while later failures cost only the film or the details
 * concerned.
 */
#include "metadata/bluraysite/client.h"

#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "endpoints/endpoints.h"
#include "httpclient/client.h"
#include "metadata/bluraysite/pages.h"
#include "metadata/bluraysite/scoring.h"
#include "web/url.h"

namespace pomex::metadata::bluraysite {

namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
constexpr std::string_view kAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";

}  // namespace

// The requests one lookup may still make.
struct Client::Budget {
  int left = kMaxRequestsPerLookup;
  // Set at the first refusal, so the later refusals of the same lookup do not log the warning
  // again.
  bool warned = false;
};

Site SiteFor(std::string_view base) {
  Site site;
  site.base = std::string(strings::TrimSuffix(strings::TrimSpace(base), "/"));
  auto url = web::ParseURL(site.base);
  site.host = url ? strings::ToLower(url->HostPort()) : "";
  site.domain = std::string(strings::TrimPrefix(site.host, "www."));
  return site;
}

Client::Client(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger, std::string base)
    : http_(std::move(http)), logger_(std::move(logger)), site_(SiteFor(base)) {
  // A null client or logger is replaced here, so the other methods can use both pointers without
  // checks.
  if (!http_) {
    httpclient::ClientOptions options;
    options.total_timeout = kRequestTimeout;
    http_ = std::make_shared<httpclient::Client>(options);
  }
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

std::shared_ptr<Client> NewClient(std::shared_ptr<api::Logger> logger) {
  return std::make_shared<Client>(nullptr, std::move(logger), endpoints::Base("bluray_site"));
}

Result<std::string> Client::fetch(const Context& ctx, Budget& budget, const std::string& address,
                                  const std::string& referer) const {
  // Addresses come from the site's pages: only the site itself is fetched, and only so often.
  if (!internal::onSite(site_, address)) {
    return Unexpected(Errorf("bluraysite: fetch %s: %w", address, errors::New("address is not on the site")));
  }
  if (budget.left <= 0) {
    if (!budget.warned) logger_->Warnf("bluraysite: request limit of %d reached for one lookup", kMaxRequestsPerLookup);
    budget.warned = true;
    return Unexpected(Errorf("bluraysite: fetch %s: %w", address, errors::New("request limit reached")));
  }
  // Charged before sending, so a request that fails counts as well. Two films with five releases
  // each need 1 + 2 + 10 = 13 requests.
  --budget.left;
  httpclient::Request request = httpclient::Request::Get(address);
  request.headers.Set("User-Agent", std::string(kUserAgent));
  request.headers.Set("Accept", std::string(kAccept));
  request.headers.Set("Accept-Language", std::string(kAcceptLanguage));
  if (!referer.empty()) request.headers.Set("Referer", referer);
  if (strings::Contains(address, "menu_ajax.php")) request.headers.Set("X-Requested-With", "XMLHttpRequest");
  request.max_body_bytes = kMaxPageBytes;
  // The redirect check captures this copy by value, so it does not depend on the lifetime of the
  // client object.
  const Site site = site_;
  request.redirect =
      httpclient::RedirectPolicy::Checked([site](const Context&, const httpclient::RedirectHop& hop) -> Status {
        if (!internal::onSite(site, hop.next.String())) return Unexpected(errors::New("redirect leaves the site"));
        return OkStatus();
      });
  auto response = http_->Do(ctx, request);
  if (!response) {
    const auto* t = errors::As<httpclient::TransportError>(response.error());
    if (t != nullptr && t->kind() == httpclient::TransportErrorKind::kInvalidRequest) {
      return Unexpected(Errorf("bluraysite: create request: %w", response.error()));
    }
    return Unexpected(Errorf("bluraysite: fetch %s: %w", address, response.error()));
  }
  // A cut page is refused, since the parsers could take it for a complete one with fewer entries.
  if (response->body_truncated) {
    return Unexpected(Errorf("bluraysite: response for %s exceeds %d bytes", address, kMaxPageBytes));
  }
  if (response->status < 200 || response->status > 299) {
    return Unexpected(Errorf("bluraysite: fetch %s status %d", address, response->status));
  }
  if (strings::Contains(response->body, "No index")) {
    return Unexpected(Errorf("bluraysite: anti-scraping response for %s", address));
  }
  return std::move(response->body);
}

Result<std::optional<api::BlurayMetadata>> Client::Lookup(const Context& ctx, const LookupInput& input) const {
  // An empty optional means there was nothing to look up, which callers can tell apart from an
  // error.
  if (input.IMDBID < 1) return std::optional<api::BlurayMetadata>{};
  Budget budget;
  // Pads to at least seven digits: 133093 becomes tt0133093, while longer IDs keep all their
  // digits.
  std::string imdb = Sprintf("tt%07d", input.IMDBID);
  std::string searchURL = Sprintf(
      "%s/search/?quicksearch=1&quicksearch_country=all&quicksearch_keyword=%s&section=theatrical", site_.base, imdb);
  auto searchPage = fetch(ctx, budget, searchURL, site_.base + "/");
  if (!searchPage) return Unexpected(searchPage.error());
  auto movies = internal::parseMovieLinks(site_, *searchPage);
  if (!movies) return Unexpected(movies.error());

  const DiscSummary* bdinfo = input.BDInfo ? &*input.BDInfo : nullptr;
  std::vector<api::BlurayReleaseCandidate> candidates;
  for (const internal::movieLink& movie : *movies) {
    std::string product(strings::TrimSpace(movie.ProductID));
    if (product.empty()) continue;
    std::string releasesURL =
        Sprintf("%s/products/menu_ajax.php?p=%s&c=20&action=showreleasesall", site_.base, web::QueryEscape(product));
    auto releasesPage = fetch(ctx, budget, releasesURL, movie.ReleasesURL);
    // One film's failure must not lose the candidates already collected from others.
    if (!releasesPage) continue;
    auto releases = internal::parseReleaseInfo(site_, *releasesPage, *logger_, input);
    if (!releases) continue;
    for (api::BlurayReleaseCandidate& c : *releases) {
      c.ProductID = movie.ProductID;
      c.MovieTitle = movie.Title;
      c.MovieYear = movie.Year;
      auto page = fetch(ctx, budget, c.URL, releasesURL);
      if (!page) {
        // The candidate stays, with what the release list gave. This also happens to the remaining
        // releases once the budget is used up.
        c.Warnings.push_back("release details unavailable");
      } else {
        // Parsing works on a copy, so a parse that fails halfway leaves no partial details in c.
        api::BlurayReleaseCandidate copy = c;
        if (internal::parseReleaseDetails(site_, *page, copy)) {
          c = std::move(copy);
        } else {
          c.Warnings.push_back("release details parse failed");
        }
      }
      // Runs after the details are merged, so the score can take them into account; bdinfo is null
      // when the input has no disc summary.
      internal::scoreCandidate(c, bdinfo);
      candidates.push_back(std::move(c));
    }
  }

  api::BlurayMetadata record;
  record.SourcePath = std::string(strings::TrimSpace(input.SourcePath));
  // applyBlurayMetadata compares this ID with the current title before it reuses a stored record.
  record.IMDBID = input.IMDBID;
  record.SearchURL = searchURL;
  record.Candidates = std::move(candidates);
  record.AutoSelected = false;
  record.UpdatedAt = Time::Now().UTC();
  // Must come last, as it works on the full candidate list, together with the earlier selection
  // and thresholds in input.
  internal::orderAndSelect(record, input);
  return std::optional<api::BlurayMetadata>(std::move(record));
}

}  // namespace pomex::metadata::bluraysite

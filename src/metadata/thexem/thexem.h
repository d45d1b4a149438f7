// Client of TheXEM, which maps a show's TVDB numbering to scene numbering and lists the names
// each season is known by.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"

namespace pomex::metadata::thexem {

// TheXEM answered with its anti-bot block page; wrapped, so callers test with errors::Is.
extern const Error ErrUnavailable;  // "thexem: unavailable"

inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(12);
// Answers are small; anything near this is not TheXEM.
inline constexpr int64_t kMaxBodyBytes = int64_t{8} << 20;
// Of a failed answer only this much is looked at for the error detail.
inline constexpr size_t kErrorBodyBytes = 16384;
inline constexpr size_t kErrorDetailBytes = 240;
// Below this best similarity a season-name match is refused.
inline constexpr double kMinSeasonScore = 0.45;

using SeasonNames = std::map<int64_t, std::vector<std::string>>;

struct SceneNumber {
  int64_t season = 0;
  int64_t episode = 0;
};

// Holds no mutable state; safe for concurrent use.
class Client {
 public:
  // An empty baseURL takes the endpoint table's "thexem" address; a null http gets a client of
  // its own. Every request is bounded by timeout and by the operation's context.
  Client(std::string baseURL, std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger,
         std::chrono::milliseconds timeout = kRequestTimeout);

  Result<SceneNumber> MapAbsoluteEpisode(const Context& ctx, int64_t tvdbID, int64_t absolute) const;
  Result<SeasonNames> GetSeasonNames(const Context& ctx, int64_t tvdbID) const;
  Result<int64_t> MatchSeasonByName(const Context& ctx, int64_t tvdbID, std::string_view title) const;

  const std::string& baseURL() const { return baseURL_; }

 private:
  Result<std::string> fetch(const Context& ctx, std::string_view op, const std::string& url) const;

  std::string baseURL_;
  std::shared_ptr<const httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
  std::chrono::milliseconds timeout_;
};

namespace internal {
// A failed answer's body, made safe and short enough to quote.
std::string errorDetail(std::string_view body);
std::string normalizeTitle(std::string_view text);
double similarity(std::string_view a, std::string_view b);
}  // namespace internal

}  // namespace pomex::metadata::thexem

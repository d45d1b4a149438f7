// The Blu-ray release-site client: which published disc edition a Blu-ray or DVD release comes
// from, found on the site's web pages for the movie's IMDb id and scored against the local disc.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/logger.h"
#include "api/provider_metadata.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::httpclient {
class Client;
}

namespace pomex::metadata::bluraysite {

inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr int64_t kMaxPageBytes = 16777216;
// One lookup makes 1 + M + R requests; a page that lists more than this is not followed further.
inline constexpr int kMaxRequestsPerLookup = 60;

// The parts of the local disc's BDInfo summary that candidates are scored against.
struct DiscVideo {
  std::string Codec;       // "MPEG-4 AVC Video"
  std::string Resolution;  // "1080p"
};
struct DiscAudio {
  std::string Language;
  std::string Codec;
  std::string Atmos;  // "Atmos Audio" or ""
  std::string Channels;
  std::string Bitrate;  // "1509 kbps"
};
struct DiscSummary {
  double SizeGB = 0;  // GiB; 0 when unknown
  std::vector<DiscVideo> Video;
  std::vector<DiscAudio> Audio;
  std::vector<std::string> Subtitles;
};

struct LookupInput {
  std::string SourcePath;
  int64_t IMDBID = 0;      // below 1: nothing to look up
  std::string DiscType;    // "BDMV" or "DVD"
  std::string Resolution;  // "2160" or "4k" marks a 4K release
  std::string Is3D;        // "3D", "yes" or "true"
  std::optional<DiscSummary> BDInfo;
  std::string SelectedReleaseID;  // the user's earlier choice
  double ScoreThreshold = 0;      // two or more candidates
  double SingleThreshold = 0;     // at most one candidate
};

// Where the site lives: its root address and its domain (the host without "www.").
struct Site {
  std::string base;
  std::string domain;
  std::string host;
};
Site SiteFor(std::string_view base);

// Safe for concurrent use: nothing in it changes after construction.
class Client {
 public:
  // A null http gets a client with a 30-second time-out per request; a null logger discards.
  Client(std::shared_ptr<const httpclient::Client> http, std::shared_ptr<api::Logger> logger, std::string base);

  // No record and no failure for an IMDb id below 1.
  Result<std::optional<api::BlurayMetadata>> Lookup(const Context& ctx, const LookupInput& input) const;

 private:
  struct Budget;
  Result<std::string> fetch(const Context& ctx, Budget& budget, const std::string& address,
                            const std::string& referer) const;

  std::shared_ptr<const httpclient::Client> http_;
  std::shared_ptr<api::Logger> logger_;
  Site site_;
};

// The client as the metadata service makes it: the endpoint table's address.
std::shared_ptr<Client> NewClient(std::shared_ptr<api::Logger> logger);

}  // namespace pomex::metadata::bluraysite

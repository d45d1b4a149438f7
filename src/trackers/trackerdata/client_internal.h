// Shared by the lookups of the client: its state, capped requests with secrets masked, and the
// readers of decoded JSON values.
#pragma once

#include <nlohmann/json.hpp>

#include "trackers/trackerdata/client.h"

namespace pomex::trackers::trackerdata {

using djson = nlohmann::json;

struct Client::Impl {
  config::Config cfg;
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<httpclient::Client> http;
  Endpoints endpoints;
  DescriptionCleaners cleaners;
  web::AddressPolicy imagePolicy;
};

namespace internal {

// Sends req; the answer is cut at cap (one more byte fails). Every error text has each secret
// replaced, so a key that sits in the URL never reaches a message or a log line.
pomex::Result<httpclient::Response> Send(const Context& ctx, const httpclient::Client& http, httpclient::Request req,
                                         int64_t cap, const std::vector<std::string>& secrets);
std::string Mask(std::string_view text, const std::vector<std::string>& secrets);

int64_t IntValue(const djson* v);
std::string StringValue(const djson* v);
int64_t IMDBFromAny(const djson* v);
int64_t NestedInt(const djson& obj, std::string_view key, std::string_view member);
const djson* Member(const djson& obj, std::string_view key);
std::string TrimExt(std::string_view name);
// The settings record under id exactly, else the first key equal to it without regard to case.
const config::TrackerConfig* TrackerCfg(const config::Config& cfg, std::string_view id);

CleanedDescription Clean(const std::function<CleanedDescription(std::string_view)>& f, std::string_view text);
CleanedDescription Clean2(const std::function<CleanedDescription(std::string_view, std::string_view)>& f,
                          std::string_view text, std::string_view arg);

pomex::Result<LookupResult> LookupANT(const Client::Impl& c, const Context& ctx, const api::PreparedMetadata& meta,
                                      std::string_view fileName);
pomex::Result<LookupResult> LookupBHD(const Client::Impl& c, const Context& ctx, std::string_view torrentID,
                                      const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                      bool keepImages);
pomex::Result<LookupResult> LookupBTN(const Client::Impl& c, const Context& ctx, std::string_view torrentID);
pomex::Result<LookupResult> LookupHDB(const Client::Impl& c, const Context& ctx, std::string_view torrentID,
                                      const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                      bool keepImages);
pomex::Result<LookupResult> LookupPTP(const Client::Impl& c, const Context& ctx, std::string_view torrentID,
                                      const api::PreparedMetadata& meta, std::string_view fileName, bool onlyID,
                                      bool keepImages);

}  // namespace internal
}  // namespace pomex::trackers::trackerdata

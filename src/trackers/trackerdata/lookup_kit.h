// What the trackers' lookups are built from: the client's state, capped requests with secrets
// masked, JSON requests, and the readers of decoded JSON values. Included by the lookups'
// sources only (it carries the JSON library).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "trackers/trackerdata/client.h"

namespace pomex::trackers::trackerdata {

using djson = nlohmann::json;

struct Client::Impl {
  config::Config cfg;
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<httpclient::Client> http;
  std::map<std::string, std::string, std::less<>> lookupURLs;
  DescriptionCleaners cleaners;
  web::AddressPolicy imagePolicy;
};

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
std::string Trimmed(std::string_view s);
// The settings record under id exactly, else the first key equal to it without regard to case.
const config::TrackerConfig* TrackerCfg(const config::Config& cfg, std::string_view id);
// A disc, or a release of other than one file.
bool IsFolderOrDisc(const api::PreparedMetadata& meta);

// url with query set to q, keys sorted.
std::string WithQuery(const std::string& url, const std::vector<std::pair<std::string, std::string>>& q);
// POSTs a JSON body and reads a JSON object; nullopt for a refusing status. Failures are
// "trackerdata: <label> request: ...", "... encode request: ..." and "... decode: ...".
pomex::Result<std::optional<djson>> PostJSON(const Client::Impl& c, const Context& ctx, std::string_view label,
                                             const std::string& url, const djson& body,
                                             const std::vector<std::string>& secrets);
// GETs url with query and reads a JSON object; nullopt for a refusing status. Failures are
// "trackerdata: request: ..." and "trackerdata: decode: ...".
pomex::Result<std::optional<djson>> GetJSON(const Client::Impl& c, const Context& ctx, const std::string& url,
                                            const std::vector<std::pair<std::string, std::string>>& query,
                                            const std::map<std::string, std::string>& headers,
                                            const std::vector<std::string>& secrets);

// text through the tracker's description cleaner (DescriptionCleaners::sites), or trimmed when it
// has none.
CleanedDescription CleanFor(const Client::Impl& c, std::string_view tracker, std::string_view text,
                            std::string_view discType);
CleanedDescription Clean2(const std::function<CleanedDescription(std::string_view, std::string_view)>& f,
                          std::string_view text, std::string_view arg);

}  // namespace pomex::trackers::trackerdata

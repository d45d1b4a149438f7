// Streaming services: which service a web release came from, by its code or any alias.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prepared_metadata.h"

namespace pomex::metadata {

struct serviceAlias {
  std::string name;
  std::string service;
  std::vector<std::string> tokens;
};

struct ResolvedService {
  std::string Code;
  std::string LongName;
  std::string Name;  // the name that was searched
};

// Alias to code, every alias of the table.
std::map<std::string, std::string> serviceCodeMap();
// Lower-case tokens split at everything but letters, digits, "+" and "&".
std::vector<std::string> serviceMatchTokens(std::string_view text);
// The most specific alias first; a total order.
std::vector<serviceAlias> orderedServiceAliases(const std::map<std::string, std::string>& table);
// The code of the alias right before the name's WEB-DL or WEBRip marker; "" when none.
std::string resolveFilenameService(std::string_view name, const std::vector<serviceAlias>& aliases);
// The record's service: its own, else the one its name shows with its tag left out.
ResolvedService resolveService(const api::PreparedMetadata& meta);
// (code, long name) of a code or alias in any case; two empty texts for no service.
std::pair<std::string, std::string> resolveServiceValue(std::string_view text);

}  // namespace pomex::metadata

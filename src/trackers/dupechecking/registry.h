// The duplicate search of each tracker, registered by the tracker's home; the service builds its
// handlers from what is registered here.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/dupechecking/filter.h"
#include "trackers/dupechecking/handler.h"

namespace pomex::trackers::dupechecking {

// Builds a tracker's search over the service's settings and clients; null leaves it out.
using HandlerFactory = HandlerPtr (*)(const HandlerDeps& deps);

class SearchRegistry {
 public:
  // The search of one tracker (trimmed, upper case); a later registration under the id replaces it.
  void Register(std::string_view trackerID, HandlerFactory make);
  // The one search of the UNIT3D sites: under every catalogued UNIT3D id and every configured id
  // that looks like a UNIT3D site, unless that id has its own search.
  void RegisterUnit3D(HandlerFactory make);

  // What the duplicate filter does beyond its shared rules for one tracker (trimmed, upper case);
  // a later registration under the id replaces it.
  void RegisterFilterRules(std::string_view trackerID, FilterRules rules);
  // The rules registered under the id (trimmed, upper case), else the defaults.
  FilterRules FilterRulesOf(std::string_view trackerID) const;

  struct Entries {
    std::vector<std::pair<std::string, HandlerFactory>> trackers;  // in registration order
    HandlerFactory unit3d = nullptr;
  };
  Entries Snapshot() const;

 private:
  mutable std::mutex mu_;
  Entries entries_;
  std::map<std::string, FilterRules> filterRules_;
};

// The registry the service reads.
SearchRegistry& Searches();

// The handlers the registry's searches build over deps (see buildHandlers).
HandlerMap buildHandlersFrom(const SearchRegistry& registry, const HandlerDeps& deps);

}  // namespace pomex::trackers::dupechecking

/*
 * Answers a TVC dupe search without asking the site: both paths end in a skip, and the metadata
 * only decides which reason is given.
 */
#include "trackers/impl/tvc/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::tvc {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::searchHandler;
using dupechecking::SearchResult;
using dupechecking::skipSearch;

namespace {

class tvcHandler final : public searchHandler {
 public:
  Result<SearchResult> Search(const Context&, const api::PreparedMetadata& meta, const std::string&) const override {
    // The resolution is matched by substring, so "2160p" and "2160i" both count, while a disc type
    // counts whatever its text, as long as it is not blank.
    if (strings::Contains(strings::ToLower(strings::TrimSpace(meta.Release.Resolution)), "2160") ||
        strings::EqualFold(meta.Type, "REMUX") || !strings::TrimSpace(meta.DiscType).empty()) {
      return skipSearch("TVC disallows UHD/disc/remux content");
    }
    return skipSearch("TVC dupe search currently unavailable; manual check required");
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps&) { return std::make_shared<tvcHandler>(); }

}  // namespace pomex::trackers::impl::tvc

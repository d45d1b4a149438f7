/*
 * Answers a BHDTV duplicate search without contacting the site: the result is always one
 * placeholder entry plus a note, so it never comes back as an empty list that would read like "no
 * duplicates found".
 */
#include "trackers/impl/bhdtv/dupe.h"

#include "base/strings.h"
#include "trackers/dupechecking/site_handler.h"

namespace pomex::trackers::impl::bhdtv {

using dupechecking::HandlerDeps;
using dupechecking::HandlerPtr;
using dupechecking::searchHandler;
using dupechecking::SearchResult;
using dupechecking::stringsToDupeEntries;

namespace {

class bhdtvHandler final : public searchHandler {
 public:
  // The parameters are unnamed because the answer depends on none of them.
  Result<SearchResult> Search(const Context&, const api::PreparedMetadata&, const std::string&) const override {
    return SearchResult{stringsToDupeEntries({"Dupes must be checked Manually"}),
                        {"BHDTV API dupe search is not available; manual check required"}};
  }
};

}  // namespace

HandlerPtr NewDupeSearch(const HandlerDeps&) { return std::make_shared<bhdtvHandler>(); }

}  // namespace pomex::trackers::impl::bhdtv

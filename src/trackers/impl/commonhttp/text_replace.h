// Several replacements in one pass from left to right: at each place the first pair (in list
// order) whose text starts there is replaced and the scan goes on after it, so replaced text is
// never scanned again ("DD+" -> "DDP" beside "DTS:" -> "DTS-").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomex::trackers::impl::commonhttp {

using Replacement = std::pair<std::string_view, std::string_view>;

std::string ReplaceInOnePass(std::string_view text, const std::vector<Replacement>& pairs);

}  // namespace pomex::trackers::impl::commonhttp

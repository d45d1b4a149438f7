/*
 * Walks the text byte by byte and tries the pairs in turn at each position.
 */
#include "trackers/impl/commonhttp/text_replace.h"

namespace pomex::trackers::impl::commonhttp {

std::string ReplaceInOnePass(std::string_view text, const std::vector<Replacement>& pairs) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Replacement* hit = nullptr;
    for (const Replacement& p : pairs) {
      // An empty search text would match without moving i and loop forever, so it is skipped.
      if (!p.first.empty() && text.substr(i, p.first.size()) == p.first) {
        hit = &p;
        break;
      }
    }
    if (hit) {
      out += hit->second;
      i += hit->first.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace pomex::trackers::impl::commonhttp

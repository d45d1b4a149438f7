// What every provider client shares: lookup warnings carried by the caller's context, the quoted
// part of a failed answer, and the JSON string escaping of query texts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"

namespace pomex::metadata::metautil {

// A failed answer's body is quoted only this far, and only after redaction.
inline constexpr size_t kFailureBodyQuoteBytes = 65536;

// The first kFailureBodyQuoteBytes of body, redacted and trimmed.
std::string FailureBodyText(std::string_view body);

// text as the inside of a JSON (and GraphQL) string literal: quotes, backslashes and control
// characters escaped, without the surrounding quotes.
std::string EscapeJSONStringContent(std::string_view text);

// Warnings of one preparation that the user should see: a refused key, a provider that failed
// where its callers only see "no match". Safe for concurrent use; repeats are kept once.
class LookupWarnings {
 public:
  void Add(std::string warning);
  std::vector<std::string> List() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> warnings_;
};

// ctx carrying the list that AddLookupWarning fills.
Context WithLookupWarnings(const Context& ctx, std::shared_ptr<LookupWarnings> warnings);
// Adds the warning to the list of ctx; does nothing when ctx carries none.
void AddLookupWarning(const Context& ctx, std::string warning);

}  // namespace pomex::metadata::metautil

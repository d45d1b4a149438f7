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
#include "redaction/held_secrets.h"

namespace pomex::metadata::metautil {

// A failed answer's body is quoted only this far, and only after redaction.
inline constexpr size_t kFailureBodyQuoteBytes = 65536;

// How far past the quote held values are looked for before the cut: the longest written form of
// the longest value held (UTF-16LE with escaped NUL bytes takes seven bytes for one).
inline constexpr size_t kHeldFormMarginBytes = 8 * redaction::kMaxHeldSecretBytes;

// The first kFailureBodyQuoteBytes of body, cut before it is redacted, then trimmed.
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

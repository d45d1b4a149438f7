#include "metadata/metautil/provider.h"

#include <algorithm>

#include "base/json.h"
#include "base/strings.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

namespace pomex::metadata::metautil {

namespace {
const ContextKey<std::shared_ptr<LookupWarnings>> kLookupWarningsKey;
}

std::string FailureBodyText(std::string_view body) {
  // Cut before it is masked, so that a large reply costs no more than its quote. Held values are
  // masked first over a margin past the cut that holds any written form of one: half of one
  // across the cut would be a text the masking no longer knows.
  std::string held(body.substr(0, kFailureBodyQuoteBytes + kHeldFormMarginBytes));
  redaction::MaskHeldSecrets(held);
  held.resize(std::min(held.size(), kFailureBodyQuoteBytes));
  std::string redacted = redaction::RedactValue(held);
  // Masking may write a longer text (JSON escapes): the quote keeps its bound.
  return std::string(strings::TrimSpace(std::string_view(redacted).substr(0, kFailureBodyQuoteBytes)));
}

std::string EscapeJSONStringContent(std::string_view text) {
  std::string quoted = json::QuoteString(text, false);
  return quoted.substr(1, quoted.size() - 2);
}

void LookupWarnings::Add(std::string warning) {
  std::lock_guard lock(mu_);
  if (std::find(warnings_.begin(), warnings_.end(), warning) == warnings_.end())
    warnings_.push_back(std::move(warning));
}

std::vector<std::string> LookupWarnings::List() const {
  std::lock_guard lock(mu_);
  return warnings_;
}

Context WithLookupWarnings(const Context& ctx, std::shared_ptr<LookupWarnings> warnings) {
  return WithValue(ctx, kLookupWarningsKey, std::move(warnings));
}

void AddLookupWarning(const Context& ctx, std::string warning) {
  const auto* list = ctx.Value(kLookupWarningsKey);
  if (list != nullptr && *list) (*list)->Add(std::move(warning));
}

}  // namespace pomex::metadata::metautil

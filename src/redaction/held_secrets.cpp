#include "redaction/held_secrets.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "base/json.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "web/html_form.h"
#include "web/url.h"

namespace pomex::redaction {

namespace {

// Held forms are literals: the automaton over a few thousand of them stays well within this.
constexpr int64_t kHeldPatternMaxMem = 64 << 20;

struct HeldMatcher {
  std::unique_ptr<re2::RE2> re;
  size_t forms = 0;
};

struct HeldRegistry {
  std::mutex mu;
  // In the order the sources first came, which decides who keeps their values at the bounds.
  std::vector<std::pair<std::string, std::vector<std::string>>> sources;
  std::shared_ptr<const HeldMatcher> matcher;
  std::atomic<bool> any{false};
};

HeldRegistry& Registry() {
  static HeldRegistry* registry = new HeldRegistry();  // used until the process ends, never destroyed
  return *registry;
}

// The texts a value may show as: itself, escaped for a query or a path, inside a JSON string (with
// and without HTML escapes) and in HTML (a quote written either way).
std::vector<std::string> WrittenForms(const std::string& value) {
  const std::string html = web::EscapeHTML(value);
  std::vector<std::string> forms{value, web::QueryEscape(value), web::PathEscape(value), html,
                                 strings::ReplaceAll(html, "&#34;", "&quot;")};
  for (bool escapeHTML : {true, false}) {
    std::string quoted = json::QuoteString(value, escapeHTML);
    forms.push_back(quoted.substr(1, quoted.size() - 2));
  }
  return forms;
}

// The values worth holding: trimmed, within the length bounds, and never a part of the mask itself
// (which would be masked again on every pass).
std::vector<std::string> Keepable(const std::vector<std::string>& values) {
  std::set<std::string> kept;
  for (const std::string& raw : values) {
    std::string value(strings::TrimSpace(raw));
    if (value.size() < kMinHeldSecretBytes || value.size() > kMaxHeldSecretBytes) continue;
    if (kRedacted.find(value) != std::string_view::npos) continue;
    kept.insert(std::move(value));
  }
  return {kept.begin(), kept.end()};
}

// Called with the registry locked.
void Rebuild(HeldRegistry& r) {
  std::set<std::string> forms;
  size_t bytes = 0;
  bool full = false;
  for (const auto& [source, values] : r.sources) {
    for (const std::string& value : values) {
      std::vector<std::string> written = WrittenForms(value);
      size_t more = 0, fresh = 0;
      for (const std::string& f : written) {
        if (f.size() < kMinHeldSecretBytes || forms.contains(f)) continue;
        more += f.size();
        ++fresh;
      }
      if (forms.size() + fresh > kMaxHeldSecretForms || bytes + more > kMaxHeldSecretFormBytes) {
        full = true;
        break;
      }
      for (std::string& f : written) {
        if (f.size() >= kMinHeldSecretBytes && forms.insert(f).second) bytes += f.size();
      }
    }
    if (full) break;
  }
  if (forms.empty()) {
    r.matcher.reset();
    r.any.store(false);
    return;
  }
  // Longest first, so that a value holding another is masked whole.
  std::vector<std::string> ordered(forms.begin(), forms.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  std::string pattern;
  pattern.reserve(bytes * 2);
  for (const std::string& f : ordered) {
    if (!pattern.empty()) pattern += '|';
    pattern += re2::RE2::QuoteMeta(f);
  }
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_longest_match(true);
  options.set_max_mem(kHeldPatternMaxMem);
  auto matcher = std::make_shared<HeldMatcher>();
  matcher->re = std::make_unique<re2::RE2>(pattern, options);
  matcher->forms = ordered.size();
  if (!matcher->re->ok()) {
    // Literals always compile; should the automaton still not fit, nothing is held rather than
    // a matcher that fails on every text.
    r.matcher.reset();
    r.any.store(false);
    return;
  }
  r.matcher = std::move(matcher);
  r.any.store(true);
}

std::shared_ptr<const HeldMatcher> CurrentMatcher() {
  HeldRegistry& r = Registry();
  if (!r.any.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(r.mu);
  return r.matcher;
}

}  // namespace

void HoldSecretValues(std::string_view source, const std::vector<std::string>& values) {
  std::vector<std::string> kept = Keepable(values);
  HeldRegistry& r = Registry();
  std::lock_guard lock(r.mu);
  auto it = std::find_if(r.sources.begin(), r.sources.end(), [&](const auto& s) { return s.first == source; });
  if (it == r.sources.end()) {
    if (kept.empty()) return;
    r.sources.emplace_back(std::string(source), std::move(kept));
  } else if (kept.empty()) {
    r.sources.erase(it);
  } else if (it->second == kept) {
    return;  // a holder that loads the same values again costs nothing
  } else {
    it->second = std::move(kept);
  }
  Rebuild(r);
}

void ForgetSecretValues(std::string_view source) { HoldSecretValues(source, {}); }

bool MaskHeldSecrets(std::string& text) {
  if (text.size() < kMinHeldSecretBytes) return false;
  std::shared_ptr<const HeldMatcher> m = CurrentMatcher();
  if (!m) return false;
  re2::StringPiece subject(text);
  re2::StringPiece match;
  std::string out;
  size_t last = 0;
  size_t pos = 0;
  bool found = false;
  while (pos < text.size() && m->re->Match(subject, pos, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<size_t>(match.data() - text.data());
    const size_t end = start + match.size();
    if (!found) out.reserve(text.size());
    found = true;
    out.append(text, last, start - last);
    out += kRedacted;
    last = end;
    pos = end > start ? end : end + 1;
  }
  if (!found) return false;
  out.append(text, last, std::string::npos);
  text.swap(out);
  return true;
}

size_t HeldSecretFormCount() {
  std::shared_ptr<const HeldMatcher> m = CurrentMatcher();
  return m ? m->forms : 0;
}

}  // namespace pomex::redaction

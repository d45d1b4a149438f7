#include "redaction/held_secrets.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "redaction/redaction.h"
#include "redaction/text_view.h"

namespace pomex::redaction {

namespace {

using internal::BuildView;
using internal::JoinedForm;
using internal::ViewKind;
using internal::ViewSpan;

// Held forms are literals: the automaton over a few thousand of them stays well within this.
constexpr int64_t kHeldPatternMaxMem = 64 << 20;

struct HeldMatcher {
  // The values as a joined view of a text reads them: every escaped and split form.
  std::unique_ptr<re2::RE2> joined;
  // Values whose own text holds what a view decodes ("%41", "&amp;"), as they are written.
  std::unique_ptr<re2::RE2> raw;
  // The shortest value: shorter Base64 tokens cannot hold one.
  size_t shortest = 0;
  size_t forms = 0;
};

struct HeldValue {
  std::string text;
  uint64_t seq = 0;  // when the holder first gave it; higher is newer
};

struct HeldSource {
  std::string name;
  std::vector<HeldValue> values;  // newest first
};

struct HeldRegistry {
  // Guards the sources and the counters; never held while a matcher is built.
  std::mutex mu;
  std::vector<HeldSource> sources;
  uint64_t seq = 0;
  uint64_t generation = 0;
  // Guards only the matcher in effect: masking calls copy the pointer and let go.
  std::mutex current_mu;
  std::shared_ptr<const HeldMatcher> current;
  uint64_t installed = 0;
  std::atomic<bool> any{false};
  std::atomic<bool> noted{false};
  std::mutex notice_mu;
  HeldSecretsNotice notice;
};

HeldRegistry& Registry() {
  static HeldRegistry* registry = new HeldRegistry();  // used until the process ends, never destroyed
  return *registry;
}

bool HoldsDecodedText(std::string_view value) {
  return value.find_first_of("%&\\<") != std::string_view::npos;
}

struct ValueForms {
  std::vector<std::string> joined;
  std::vector<std::string> raw;
};

constexpr char kHexDigits[] = "0123456789abcdef";

// value's bytes in hexadecimal, with sep between bytes when it is not 0 (letter case is left to
// the matcher, which folds it).
std::string HexForm(std::string_view value, char sep) {
  std::string out;
  out.reserve(value.size() * 3);
  for (const char c : value) {
    if (sep != 0 && !out.empty()) out += sep;
    out += kHexDigits[static_cast<unsigned char>(c) >> 4];
    out += kHexDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// value in UTF-16LE, each NUL byte written as nul (a JSON writer's "\u0000", or the byte itself);
// empty when value is not valid UTF-8.
std::string UTF16LEForm(std::string_view value, std::string_view nul) {
  std::string out;
  auto unit = [&](uint32_t u) {
    for (const uint32_t b : {u & 0xFF, u >> 8}) {
      if (b == 0) {
        out += nul;
      } else {
        out += static_cast<char>(b);
      }
    }
  };
  for (size_t i = 0; i < value.size();) {
    const strings::DecodedRune d = strings::DecodeRune(value.substr(i));
    if (d.rune == 0xFFFD && d.size <= 1) return {};
    const auto r = static_cast<uint32_t>(d.rune);
    if (r >= 0x10000) {
      unit(0xD800 + ((r - 0x10000) >> 10));
      unit(0xDC00 + ((r - 0x10000) & 0x3FF));
    } else {
      unit(r);
    }
    i += static_cast<size_t>(d.size);
  }
  return out;
}

ValueForms FormsOf(const std::string& value) {
  ValueForms f;
  auto add = [](std::vector<std::string>& to, std::string form) {
    if (form.size() >= kMinHeldSecretBytes && std::find(to.begin(), to.end(), form) == to.end())
      to.push_back(std::move(form));
  };
  const std::string joined = JoinedForm(value);
  add(f.joined, joined);
  // Inside a query a "+" reads as a blank, and a client may leave a value's own "+" unescaped.
  if (joined.find('+') != std::string::npos) {
    std::string blank = joined;
    std::replace(blank.begin(), blank.end(), '+', ' ');
    add(f.joined, std::move(blank));
  }
  if (HoldsDecodedText(value) || joined.size() < kMinHeldSecretBytes) add(f.raw, value);
  // A site that echoes the bytes it got as a dump: hexadecimal (the matcher folds its letter
  // case), bare or with ":" between bytes, and UTF-16LE, raw or with its NUL bytes escaped as
  // JSON writes them (the joined view decodes the other "\u00XX" escapes itself).
  add(f.joined, HexForm(value, 0));
  add(f.joined, HexForm(value, ':'));
  add(f.joined, UTF16LEForm(value, std::string_view("\0", 1)));
  add(f.joined, UTF16LEForm(value, "\\u0000"));
  return f;
}

// The values worth holding, in the order given with repeats dropped: trimmed, within the length
// bounds, and never a part of the mask itself (which would be masked again on every pass).
std::vector<std::string> Keepable(const std::vector<std::string>& values) {
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const std::string& raw : values) {
    std::string value(strings::TrimSpace(raw));
    if (value.size() < kMinHeldSecretBytes || value.size() > kMaxHeldSecretBytes) continue;
    // In any letter case, as values are matched.
    if (strings::ToLower(kRedacted).find(strings::ToLower(value)) != std::string::npos) continue;
    if (seen.insert(value).second) kept.push_back(std::move(value));
  }
  return kept;
}

// The forms as one alternation, longest first so that a value holding another is masked whole.
std::string Alternation(const std::set<std::string>& forms) {
  std::vector<const std::string*> ordered;
  size_t bytes = 0;
  for (const std::string& f : forms) {
    ordered.push_back(&f);
    bytes += f.size();
  }
  std::stable_sort(ordered.begin(), ordered.end(), [](const std::string* a, const std::string* b) {
    return a->size() > b->size();
  });
  std::string pattern;
  pattern.reserve(bytes * 3);
  for (const std::string* f : ordered) {
    if (!pattern.empty()) pattern += '|';
    // In any letter case: ASCII letters alone fold, so no byte of a UTF-8 sequence matches
    // another.
    for (const char c : *f) {
      const char lower = static_cast<char>(c | 0x20);
      if (lower >= 'a' && lower <= 'z') {
        pattern += '[';
        pattern += lower;
        pattern += static_cast<char>(lower - 32);
        pattern += ']';
      } else {
        pattern += re2::RE2::QuoteMeta(re2::StringPiece(&c, 1));
      }
    }
  }
  return pattern;
}

std::unique_ptr<re2::RE2> Compile(const std::string& pattern) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  options.set_longest_match(true);
  options.set_max_mem(kHeldPatternMaxMem);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  // Literals always compile; should the automaton still not fit, they are not held rather than
  // a matcher that fails on every text.
  if (!re->ok()) return nullptr;
  return re;
}

struct Built {
  std::shared_ptr<const HeldMatcher> matcher;
  bool dropped = false;
};

// Every source gets its newest value in turn, then its next newest, until the bounds are reached.
Built Build(const std::vector<std::vector<std::string>>& sources) {
  std::set<std::string> joined, raw;
  size_t bytes = 0;
  size_t shortest = 0;
  bool full = false;
  size_t longest = 0;
  for (const auto& values : sources) longest = std::max(longest, values.size());
  auto count = [](const std::vector<std::string>& forms, const std::set<std::string>& in, size_t& fresh,
                  size_t& more) {
    for (const std::string& f : forms) {
      if (!in.contains(f)) ++fresh, more += f.size();
    }
  };
  auto insert = [&bytes](std::vector<std::string>& forms, std::set<std::string>& in) {
    for (std::string& f : forms) {
      if (in.insert(f).second) bytes += f.size();
    }
  };
  for (size_t round = 0; round < longest && !full; ++round) {
    for (const auto& values : sources) {
      if (round >= values.size()) continue;
      ValueForms forms = FormsOf(values[round]);
      size_t fresh = 0, more = 0;
      count(forms.joined, joined, fresh, more);
      count(forms.raw, raw, fresh, more);
      if (joined.size() + raw.size() + fresh > kMaxHeldSecretForms || bytes + more > kMaxHeldSecretFormBytes) {
        full = true;
        break;
      }
      insert(forms.joined, joined);
      insert(forms.raw, raw);
      for (const std::string& f : forms.joined) shortest = shortest == 0 ? f.size() : std::min(shortest, f.size());
    }
  }
  Built out;
  out.dropped = full;
  auto m = std::make_shared<HeldMatcher>();
  if (!joined.empty()) {
    m->joined = Compile(Alternation(joined));
    if (m->joined) {
      m->forms += joined.size();
      m->shortest = shortest;
    }
  }
  if (!raw.empty()) {
    m->raw = Compile(Alternation(raw));
    if (m->raw) m->forms += raw.size();
  }
  if (m->forms > 0) out.matcher = std::move(m);
  return out;
}

void Notice(HeldRegistry& r) {
  if (r.noted.exchange(true)) return;
  const std::string line = Sprintf(
      "redaction: secret values past %d written forms are not masked by value; each holder keeps its newest",
      static_cast<int64_t>(kMaxHeldSecretForms));
  HeldSecretsNotice notice;
  {
    std::lock_guard lock(r.notice_mu);
    notice = r.notice;
  }
  if (notice) {
    notice(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::shared_ptr<const HeldMatcher> CurrentMatcher() {
  HeldRegistry& r = Registry();
  if (!r.any.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(r.current_mu);
  return r.current;
}

// Every non-empty match of re in subject, in order.
std::vector<ViewSpan> AllMatches(const re2::RE2& re, std::string_view subject) {
  std::vector<ViewSpan> spans;
  const re2::StringPiece piece(subject.data(), subject.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos < subject.size() && re.Match(piece, pos, subject.size(), re2::RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<size_t>(match.data() - subject.data());
    const size_t end = start + match.size();
    if (end > start) spans.push_back({start, end});
    pos = end > start ? end : end + 1;
  }
  return spans;
}

// Masks every match of re in text as it stands.
bool MaskLiterals(const re2::RE2& re, std::string& text) { return internal::ReplaceSpans(text, AllMatches(re, text), kRedacted); }

// The spans of the view of text where re matches.
std::vector<ViewSpan> ViewMatches(const re2::RE2& re, std::string_view text, ViewKind kind) {
  return AllMatches(re, BuildView(text, kind));
}

// Masks every match of re in the joined views of text, in the text as written.
bool MaskInJoinedView(const re2::RE2& re, std::string& text) {
  bool found = false;
  if (!internal::ViewDiffers(text, ViewKind::kJoined)) {
    found = MaskLiterals(re, text);
  } else if (const std::vector<ViewSpan> spans = ViewMatches(re, text, ViewKind::kJoined); !spans.empty()) {
    text = internal::ReplaceViewSpans(text, ViewKind::kJoined, spans, kRedacted);
    found = true;
  }
  // A value percent-encoded twice reads whole only when "%25" and the escape after it are read
  // as one byte.
  if (internal::HoldsTwiceEscaped(text)) {
    if (const std::vector<ViewSpan> spans = ViewMatches(re, text, ViewKind::kJoinedTwice); !spans.empty()) {
      text = internal::ReplaceViewSpans(text, ViewKind::kJoinedTwice, spans, kRedacted);
      found = true;
    }
  }
  return found;
}

constexpr std::array<bool, 256> kBase64Chars =
    internal::ByteSet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_");

bool IsBase64Char(char c) { return kBase64Chars[static_cast<unsigned char>(c)]; }

// The six bits a character of either Base64 alphabet stands for.
constexpr std::array<uint8_t, 256> MakeSextets() {
  std::array<uint8_t, 256> t{};
  constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kStd.size(); ++i) t[static_cast<unsigned char>(kStd[i])] = static_cast<uint8_t>(i);
  t['-'] = 62;
  t['_'] = 63;
  return t;
}
constexpr std::array<uint8_t, 256> kSextets = MakeSextets();

// The Base64 character (or padding) a percent escape at text[i] stands for ("%2B", "%2f",
// "%3D"), or 0.
char EscapedBase64Char(std::string_view text, size_t i) {
  if (i + 2 >= text.size() || text[i] != '%') return 0;
  const char a = text[i + 1], b = static_cast<char>(text[i + 2] | 0x20);
  if (a == '2' && b == 'b') return '+';
  if (a == '2' && b == 'f') return '/';
  if (a == '3' && b == 'd') return '=';
  return 0;
}

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// token[from, token.size()) decoded four characters at a time into out.
void DecodeBase64(std::string_view token, size_t from, std::string& out) {
  out.clear();
  out.reserve((token.size() - std::min(from, token.size())) / 4 * 3 + 3);
  uint32_t bits = 0;
  int have = 0;
  for (size_t k = from; k < token.size() && token[k] != '='; ++k) {
    bits = (bits << 6) | kSextets[static_cast<unsigned char>(token[k])];
    if (++have == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      have = 0;
    }
  }
  if (have >= 2) out += static_cast<char>(bits >> (6 * have - 8));
  if (have == 3) out += static_cast<char>(bits >> 2);
}

// Masks every Base64 token of text (a run of its characters, percent-escaped ones included) whose
// decoded bytes hold a held value in any letter case, at any of the four places the value's
// encoding can start. The masked run is the match's widened to the encoded text around it in the
// match's own alphabet: the rest of the encoding is that of the text beside the value ("user:").
bool MaskEncodedTokens(const re2::RE2& re, size_t shortest, std::string& text) {
  std::vector<ViewSpan> masked;
  std::string token;
  std::string decoded;
  std::vector<uint32_t> escapes;  // the token's characters written as a percent escape, ascending
  const size_t min_chars = (shortest * 4 + 2) / 3;
  // A Base64 character of the text at i, written plain (1) or as a percent escape (3), or 0.
  auto width = [&text](size_t i) -> size_t {
    if (IsBase64Char(text[i])) return 1;
    const char e = text[i] == '%' ? EscapedBase64Char(text, i) : 0;
    return e != 0 && e != '=' ? 3 : 0;
  };
  size_t i = 0;
  while (i < text.size()) {
    if (width(i) == 0) {
      ++i;
      continue;
    }
    const size_t start = i;
    bool escaped = false;
    while (i < text.size()) {
      const size_t w = width(i);
      if (w == 0) break;
      escaped |= w == 3;
      i += w;
    }
    // The padding belongs to the token.
    for (int pad = 0; pad < 2 && i < text.size(); ++pad) {
      if (text[i] == '=') {
        ++i;
      } else if (EscapedBase64Char(text, i) == '=') {
        escaped = true;
        i += 3;
      } else {
        break;
      }
    }
    // An escape is three bytes for one character: only an escaped token is rebuilt.
    if (i - start < min_chars) continue;
    std::string_view seen(text.data() + start, i - start);
    if (escaped) {
      token.clear();
      token.reserve(i - start);
      escapes.clear();
      for (size_t k = start; k < i;) {
        const char c = EscapedBase64Char(text, k);
        if (c != 0) escapes.push_back(static_cast<uint32_t>(token.size()));
        token += c != 0 ? c : text[k];
        k += c != 0 ? 3 : 1;
      }
      seen = token;
    }
    if (seen.size() < min_chars) continue;
    // Where token character k (or the token's end) is written: each escape before it took two
    // bytes more.
    auto raw = [&](size_t k) {
      if (!escaped) return start + k;
      const auto before = std::lower_bound(escapes.begin(), escapes.end(), k) - escapes.begin();
      return start + k + 2 * static_cast<size_t>(before);
    };
    const size_t first_mask = masked.size();
    for (size_t phase = 0; phase < 4 && phase + min_chars <= seen.size(); ++phase) {
      DecodeBase64(seen, phase, decoded);
      for (const ViewSpan& found : AllMatches(re, decoded)) {
        const size_t j = found.start, e = found.end;
        size_t from = phase + j / 3 * 4;
        size_t to = std::min(seen.size(), phase + (e + 2) / 3 * 4);
        const std::string_view m = seen.substr(from, to - from);
        const bool url = m.find_first_of("-_") != std::string_view::npos;
        const bool std_alphabet = m.find_first_of("+/") != std::string_view::npos;
        // A run of letters and digits alone widens over "+" as well, and over "/" only when the
        // run holds one itself: a "/" beside it may be a path's.
        auto belongs = [&](char c) {
          return IsAlnum(c) || (url ? c == '-' || c == '_' : c == '+' || (std_alphabet && c == '/'));
        };
        while (from > 0 && belongs(seen[from - 1])) --from;
        while (to < seen.size() && belongs(seen[to])) ++to;
        for (int pad = 0; pad < 2 && to < seen.size() && seen[to] == '='; ++pad) ++to;
        masked.push_back({raw(from), raw(to)});
      }
    }
    // The four places of one token are found apart: in order of position, overlaps merged.
    std::sort(masked.begin() + static_cast<std::ptrdiff_t>(first_mask), masked.end(),
              [](const ViewSpan& a, const ViewSpan& b) { return a.start < b.start; });
    size_t kept = first_mask;
    for (size_t k = first_mask; k < masked.size(); ++k) {
      if (kept > first_mask && masked[k].start <= masked[kept - 1].end) {
        masked[kept - 1].end = std::max(masked[kept - 1].end, masked[k].end);
      } else {
        masked[kept++] = masked[k];
      }
    }
    masked.resize(kept);
  }
  return internal::ReplaceSpans(text, masked, kRedacted);
}

}  // namespace

void HoldSecretValues(std::string_view source, const std::vector<std::string>& values) {
  std::vector<std::string> kept = Keepable(values);
  HeldRegistry& r = Registry();
  std::vector<std::vector<std::string>> snapshot;
  uint64_t generation = 0;
  {
    std::lock_guard lock(r.mu);
    auto it = std::find_if(r.sources.begin(), r.sources.end(), [&](const HeldSource& s) { return s.name == source; });
    if (it == r.sources.end() && kept.empty()) return;
    if (it != r.sources.end() && kept.empty()) {
      r.sources.erase(it);
    } else {
      std::vector<HeldValue> next;
      next.reserve(kept.size());
      for (std::string& value : kept) {
        uint64_t seq = 0;
        if (it != r.sources.end()) {
          for (const HeldValue& had : it->values) {
            if (had.text == value) seq = had.seq;
          }
        }
        next.push_back({std::move(value), seq != 0 ? seq : ++r.seq});
      }
      std::sort(next.begin(), next.end(), [](const HeldValue& a, const HeldValue& b) { return a.seq > b.seq; });
      if (it == r.sources.end()) {
        r.sources.push_back({std::string(source), std::move(next)});
      } else {
        const bool same = std::equal(next.begin(), next.end(), it->values.begin(), it->values.end(),
                                     [](const HeldValue& a, const HeldValue& b) { return a.text == b.text; });
        if (same) return;  // a holder that loads the same values again costs nothing
        it->values = std::move(next);
      }
    }
    generation = ++r.generation;
    snapshot.reserve(r.sources.size());
    for (const HeldSource& s : r.sources) {
      std::vector<std::string> texts;
      texts.reserve(s.values.size());
      for (const HeldValue& v : s.values) texts.push_back(v.text);
      snapshot.push_back(std::move(texts));
    }
  }
  Built built = Build(snapshot);
  {
    std::lock_guard lock(r.current_mu);
    // A build of an older state that finished late never replaces a newer one.
    if (generation > r.installed) {
      r.installed = generation;
      r.current = built.matcher;
      r.any.store(r.current != nullptr, std::memory_order_release);
    }
  }
  if (built.dropped) Notice(r);
}

void ForgetSecretValues(std::string_view source) { HoldSecretValues(source, {}); }

bool MaskHeldSecrets(std::string& text) {
  if (text.size() < kMinHeldSecretBytes) return false;
  std::shared_ptr<const HeldMatcher> m = CurrentMatcher();
  if (!m) return false;
  bool found = false;
  if (m->joined && MaskInJoinedView(*m->joined, text)) found = true;
  if (m->joined && MaskEncodedTokens(*m->joined, m->shortest, text)) found = true;
  if (m->raw && MaskLiterals(*m->raw, text)) found = true;
  return found;
}

size_t HeldSecretFormCount() {
  std::shared_ptr<const HeldMatcher> m = CurrentMatcher();
  return m ? m->forms : 0;
}

void SetHeldSecretsNotice(HeldSecretsNotice notice) {
  HeldRegistry& r = Registry();
  std::lock_guard lock(r.notice_mu);
  r.notice = std::move(notice);
}

}  // namespace pomex::redaction

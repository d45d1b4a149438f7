// Masking of texts shaped to be slow: key words whose values stop at markup or a bar, pages dense
// with entities, long Base64-looking runs and deep tags, at 1 MiB and 10 MiB, beside ordinary log
// lines, pages and replies; and JSON objects of 40,000 and 400,000 keys and 4 MiB arrays of tiny
// elements. Each case reports the
// text's size, its throughput and the peak heap the masking used beyond the text it was given
// ("peak_x_text": that peak over the text's size).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bodies.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void Count(void* p) {
  if (p == nullptr) return;
  const size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void* Allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using Builder = std::function<std::string(size_t)>;

// unit repeated to size bytes.
Builder Repeat(std::string unit) {
  return [unit](size_t size) {
    std::string s;
    s.reserve(size + unit.size());
    while (s.size() < size) s += unit;
    return s;
  };
}

std::string Random(std::mt19937& rng, std::string_view chars, size_t len) {
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
  std::string w;
  for (size_t i = 0; i < len; ++i) w += chars[pick(rng)];
  return w;
}

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One blank-free run of Base64 characters, some escaped as a query writes them.
std::string Base64Run(size_t size) {
  std::mt19937 rng(7);
  std::string s = Random(rng, kBase64, size);
  for (size_t i = 97; i + 3 < s.size(); i += 97) s.replace(i, 1, "%2B");
  return s;
}

// A page written wholly in entities, as a site that shows its own source does.
std::string EntityPage(size_t size) {
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < size) {
    s += "&lt;tr&gt;&lt;td&gt;password&#x3a;&nbsp;&lt;/td&gt;&lt;td&gt;&quot;" + Random(rng, kBase64, 12) +
         "&quot;&lt;/td&gt;&lt;/tr&gt;&#10;&#32;&amp;&#58;";
  }
  return s;
}

// Tags nested ever deeper, with attributes, none closed.
std::string DeepTags(size_t size) {
  std::string s;
  for (size_t depth = 0; s.size() < size; ++depth)
    s += "<div class=\"d" + std::to_string(depth % 97) + "\" data-x='<b'><span>";
  return s;
}

// A large table of a page that holds no secret, read by the key-word view for its entities.
std::string TableWithoutSecret(size_t size) {
  std::string s = "<table>";
  for (int row = 0; s.size() < size; ++row)
    s += "<tr><td>Size:</td><td>" + std::to_string(row) + "&nbsp;GiB</td><td>&quot;Heat&quot; &amp; more</td></tr>\n";
  return s + "</table>";
}

// Tags that never end: every "<" opens a tag whose quoted values hold the next ones.
std::string UnendedTags(size_t size) { return Repeat("<a x=\"<b\" y='<c' z=\"<d\" ")(size); }

struct CraftedCase {
  const char* name;
  Builder build;
};

const std::vector<CraftedCase>& Cases() {
  static const std::vector<CraftedCase> cases = {
      {"value_to_bar", Repeat("password:x|")},
      {"empty_value_to_bar", Repeat("token=|")},
      {"key_in_paragraph", Repeat("<p>token:</p>")},
      {"value_to_markup", Repeat("password:<")},
      {"entity_key_and_stop", Repeat("password&colon;&lt;")},
      {"json_in_html", Repeat("<p>\"api_key\":\"zqX1\"</p>")},
      {"escaped_separator", Repeat("passkey%3Dzq1&")},
      {"entity_page", EntityPage},
      {"base64_run", Base64Run},
      {"deep_tags", DeepTags},
      {"unended_tags", UnendedTags},
      {"tags_in_quoted_values", Repeat("q=\"<b\" q=\">\" ")},
      {"table_without_secret", TableWithoutSecret},
      {"ordinary_log", bench::TextBody},
      {"ordinary_html", bench::HTMLBody},
      {"ordinary_json", bench::JSONBody},
      {"held_value_forms", Repeat("ZQCANARY7001 zqc\\x61nary7001 zqcanary%25370001 enFjYW5hcnk3MDAx ")},
  };
  return cases;
}

// What the settings and cookies hold while a page is masked.
void HoldValues() {
  std::mt19937 rng(3);
  std::vector<std::string> held = {"zqcanary7001"};
  for (int i = 0; i < 30; ++i) held.push_back(Random(rng, "abcdefghijklmnopqrstuvwxyz0123456789", 20));
  pomex::redaction::HoldSecretValues("bench crafted", held);
}

void MeasureMasking(benchmark::State& state, const std::string& text);

void BM_Crafted(benchmark::State& state, const CraftedCase* c) {
  HoldValues();
  MeasureMasking(state, c->build(static_cast<size_t>(state.range(0))));
  pomex::redaction::ForgetSecretValues("bench crafted");
}

// JSON of a given shape, whose size the shape sets: objects of many keys out of byte order
// ("k10" before "k2") and long arrays of tiny elements.
std::string ObjectOfKeys(size_t keys) {
  std::string s = "{";
  for (size_t i = 0; i < keys; ++i) {
    if (i > 0) s += ',';
    s += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return s + "}";
}

std::string ArrayOf(std::string_view element, size_t bytes) {
  std::string s = "[";
  s.reserve(bytes + element.size() + 2);
  while (s.size() + element.size() + 1 < bytes) {
    if (s.size() > 1) s += ',';
    s += element;
  }
  return s + "]";
}

struct ShapeCase {
  const char* name;
  std::function<std::string()> build;
};

const std::vector<ShapeCase>& Shapes() {
  static const std::vector<ShapeCase> shapes = {
      {"json_object_40000_keys", [] { return ObjectOfKeys(40000); }},
      {"json_object_400000_keys", [] { return ObjectOfKeys(400000); }},
      {"json_array_of_empty_strings_4MiB", [] { return ArrayOf("\"\"", 4 << 20); }},
      {"json_array_of_zeros_4MiB", [] { return ArrayOf("0", 4 << 20); }},
  };
  return shapes;
}

// Masks text and reports its throughput and the peak heap beyond it, as BM_Crafted does.
void MeasureMasking(benchmark::State& state, const std::string& text) {
  // The expression engine's caches fill on the first pass and are kept: the peak is that of a
  // later one.
  benchmark::DoNotOptimize(pomex::redaction::RedactValue(text));
  const size_t base = g_live.load();
  g_peak.store(base);
  benchmark::DoNotOptimize(pomex::redaction::RedactValue(text));
  const double peak = static_cast<double>(g_peak.load() - base);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["peak_x_text"] = peak / static_cast<double>(text.size());
}

void BM_JSONShape(benchmark::State& state, const ShapeCase* c) {
  HoldValues();
  MeasureMasking(state, c->build());
  pomex::redaction::ForgetSecretValues("bench crafted");
}

const bool kRegistered = [] {
  for (const ShapeCase& c : Shapes()) {
    benchmark::RegisterBenchmark((std::string("BM_JSONShape/") + c.name).c_str(), BM_JSONShape, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const CraftedCase& c : Cases()) {
    benchmark::RegisterBenchmark((std::string("BM_Crafted/") + c.name).c_str(), BM_Crafted, &c)
        ->Arg(1 << 20)
        ->Arg(10 << 20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

// Masking of texts shaped to be slow: key words whose values stop at markup or a bar, pages dense
// with entities, long Base64-looking runs and deep tags, at 1 MiB and 10 MiB, beside ordinary log
// lines, pages and replies; and JSON objects of 40,000 and 400,000 keys and 4 MiB arrays of tiny
// elements; and log lines of NUL bytes, control characters, UTF-16 text and 64 held values, as
// the logger sanitises them. Each case reports the text's size, its throughput and the peak heap
// the masking used beyond the text it was given ("peak_x_text": that peak over the text's size).
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../heap_peak.h"
#include "bodies.h"
#include "logging/sanitize.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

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
  const size_t base = bench::StartHeapPeak();
  benchmark::DoNotOptimize(pomex::redaction::RedactValue(text));
  const double peak = static_cast<double>(bench::HeapPeakSince(base));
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

// Log lines of bytes the escapes grow: NUL runs, control characters (C0, DEL and C1), text
// written in UTF-16, and an ordinary log while 64 values are held, some of them in it.
std::string ControlRun(size_t size) {
  std::string s;
  s.reserve(size + 2);
  for (unsigned c = 0; s.size() < size; c = (c + 1) % 40) {
    if (c < 32) {
      s += static_cast<char>(c);
    } else if (c < 36) {
      s += '\x7f';
    } else {
      s += "\xC2\x85";
    }
  }
  return s;
}

std::string UTF16Text(size_t size) {
  const std::string line = bench::TextBody(size / 2);
  std::string s;
  s.reserve(line.size() * 2);
  for (char c : line) {
    s += c;
    s += '\0';
  }
  return s;
}

struct LineCase {
  const char* name;
  Builder build;
  size_t held = 0;  // values held while the line is logged
};

const std::vector<LineCase>& Lines() {
  static const std::vector<LineCase> lines = {
      {"nul_run", [](size_t size) { return std::string(size, '\0'); }},
      {"control_run", ControlRun},
      {"utf16_text", UTF16Text},
      {"log_with_64_held_values",
       [](size_t size) {
         std::string s = bench::TextBody(size);
         for (size_t at = 4096, i = 0; at + 32 < s.size(); at += 65536, ++i)
           s.replace(at, 20, "zqheld" + std::to_string(1000000 + i % 64) + "abcdefg");
         return s;
       },
       64},
  };
  return lines;
}

// Sanitises a log line as the logger does and reports its throughput, the peak heap beyond the
// text ("peak_x_text") and the size of the line written ("line_x_text"), which escapes may make
// larger than the text: the peak cannot be below it.
void BM_LogLine(benchmark::State& state, const LineCase* c) {
  std::vector<std::string> held;
  for (size_t i = 0; i < c->held; ++i) held.push_back("zqheld" + std::to_string(1000000 + i) + "abcdefg");
  if (!held.empty()) pomex::redaction::HoldSecretValues("bench lines", held);
  const std::string text = c->build(static_cast<size_t>(state.range(0)));
  const size_t line = pomex::logging::SanitizeMessage(text).size();
  const size_t base = bench::StartHeapPeak();
  benchmark::DoNotOptimize(pomex::logging::SanitizeMessage(text));
  const double peak = static_cast<double>(bench::HeapPeakSince(base));
  for (auto _ : state) benchmark::DoNotOptimize(pomex::logging::SanitizeMessage(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["peak_x_text"] = peak / static_cast<double>(text.size());
  state.counters["line_x_text"] = static_cast<double>(line) / static_cast<double>(text.size());
  if (!held.empty()) pomex::redaction::ForgetSecretValues("bench lines");
}

const bool kRegistered = [] {
  for (const LineCase& c : Lines()) {
    benchmark::RegisterBenchmark((std::string("BM_LogLine/") + c.name).c_str(), BM_LogLine, &c)
        ->Arg(1 << 20)
        ->Arg(10 << 20)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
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

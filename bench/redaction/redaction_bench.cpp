// Redaction and log-line throughput over bodies with secrets scattered in them.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "logging/sanitize.h"
#include "redaction/held_secrets.h"
#include "redaction/redaction.h"

namespace {

constexpr size_t kBodyBytes = 1 << 20;
constexpr unsigned kSeed = 42;

std::string RandomWord(std::mt19937& rng, size_t len) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string w;
  for (size_t i = 0; i < len; ++i) w += kChars[pick(rng)];
  return w;
}

// Log-like text: mostly plain words, with a secret of some kind every few lines.
std::string TextBody() {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> kind(0, 15);
  std::uniform_int_distribution<size_t> len(3, 10);
  std::string body;
  while (body.size() < kBodyBytes) {
    std::string line = "2024/05/06 07:08:09 INFO: trackers: upload step";
    for (int i = 0; i < 10; ++i) line += " " + RandomWord(rng, len(rng));
    switch (kind(rng)) {
      case 0: line += " https://bob:" + RandomWord(rng, 12) + "@tracker.example/x"; break;
      case 1: line += " https://t.example/" + RandomWord(rng, 32) + "/announce"; break;
      case 2: line += " password=" + RandomWord(rng, 12); break;
      case 3: line += R"( reply {"passkey":")" + RandomWord(rng, 16) + R"(","id":5})"; break;
      case 4: line += " Cookie: sid=" + RandomWord(rng, 20) + "; theme=dark"; break;
      case 5: line += " hash 0123456789abcdef0123456789abcdef01234567"; break;
      default: break;
    }
    body += line + "\n";
  }
  return body;
}

// A JSON reply: an array of records, some holding sensitive keys.
std::string JSONBody() {
  std::mt19937 rng(kSeed);
  std::string body = "[";
  for (int i = 0; body.size() < kBodyBytes; ++i) {
    if (i > 0) body += ",";
    body += R"({"id":)" + std::to_string(i) + R"(,"name":")" + RandomWord(rng, 24) + R"(","size":)" +
            std::to_string(i * 1234567) + R"(,"tags":["a","b"],"download":"https://t.example/dl?id=)" +
            std::to_string(i) + R"(&passkey=)" + RandomWord(rng, 32) + R"(")";
    if (i % 7 == 0) body += R"(,"user":{"name":"x","email":"e@x.org"})";
    body += "}";
  }
  body += "]";
  return body;
}

// An HTML page: paragraphs, table rows and list items, some naming a secret after a tag, an
// entity or in a field.
std::string HTMLBody() {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> kind(0, 11);
  std::string body = "<!doctype html><html><body><div class=\"page\">";
  while (body.size() < kBodyBytes) {
    std::string words;
    for (int i = 0; i < 8; ++i) words += " " + RandomWord(rng, 6);
    switch (kind(rng)) {
      case 0: body += "<p>password: token: " + RandomWord(rng, 12) + "</p>"; break;
      case 1: body += "<tr><td>api_key:</td><td>" + RandomWord(rng, 24) + "</td></tr>"; break;
      case 2: body += "<li>passkey&#x3a; " + RandomWord(rng, 32) + "</li>"; break;
      case 3: body += "<input type=\"hidden\" name=\"_token\" value=\"" + RandomWord(rng, 40) + "\">"; break;
      default: body += "<p class=\"row\">" + words + " &amp; <a href=\"/t/" + RandomWord(rng, 8) + "\">more</a></p>"; break;
    }
    body += "\n";
  }
  return body + "</div></body></html>";
}

void BM_RedactValueHTML(benchmark::State& state) {
  const std::string body = HTMLBody();
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueHTML)->Unit(benchmark::kMillisecond);

void BM_RedactValueText(benchmark::State& state) {
  const std::string body = TextBody();
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueText)->Unit(benchmark::kMillisecond);

void BM_RedactValueJSON(benchmark::State& state) {
  const std::string body = "response: " + JSONBody();
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueJSON)->Unit(benchmark::kMillisecond);

// The same text while the settings, cookies and logins hold range(0) values of their own.
void BM_RedactValueTextWithHeldValues(benchmark::State& state) {
  const std::string body = TextBody();
  std::mt19937 rng(kSeed + 1);
  std::vector<std::string> held;
  for (int64_t i = 0; i < state.range(0); ++i) held.push_back(RandomWord(rng, 24));
  pomex::redaction::HoldSecretValues("bench", held);
  for (auto _ : state) benchmark::DoNotOptimize(pomex::redaction::RedactValue(body));
  pomex::redaction::ForgetSecretValues("bench");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RedactValueTextWithHeldValues)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_SanitizeMessageText(benchmark::State& state) {
  const std::string body = TextBody();
  for (auto _ : state) benchmark::DoNotOptimize(pomex::logging::SanitizeMessage(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SanitizeMessageText)->Unit(benchmark::kMillisecond);

class DiscardWriter final : public pomex::logging::Writer {
 public:
  pomex::Status Write(std::string_view) override { return {}; }
};

// One logged line end to end: format, sanitise, console write (discarded), ring and queues.
void BM_LoggedLine(benchmark::State& state) {
  pomex::logging::Logger logger(pomex::logging::Level::kInfo);
  logger.SetConsoleOutput(std::make_shared<DiscardWriter>(), std::make_shared<DiscardWriter>());
  const std::string path = "/home/user/.pomex/tmp/Movie.2020/DarodIrar.json";
  for (auto _ : state) {
    logger.Infof("trackers: upload to %s failed: %s (token=%s)", "BLU", path, "abcdef123456");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LoggedLine);

// A message below the level: no formatting at all.
void BM_DroppedLine(benchmark::State& state) {
  pomex::logging::Logger logger(pomex::logging::Level::kInfo);
  for (auto _ : state) logger.Debugf("trackers: %s %d", "x", 5);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DroppedLine);

}  // namespace

// The bodies the redaction benchmarks mask: log lines, a JSON reply and an HTML page, each with
// secrets scattered in it.
#pragma once

#include <random>
#include <string>

namespace bench {

inline constexpr unsigned kSeed = 42;

inline std::string RandomWord(std::mt19937& rng, size_t len) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<size_t> pick(0, sizeof(kChars) - 2);
  std::string w;
  for (size_t i = 0; i < len; ++i) w += kChars[pick(rng)];
  return w;
}

// Log-like text: mostly plain words, with a secret of some kind every few lines.
inline std::string TextBody(size_t size) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> kind(0, 15);
  std::uniform_int_distribution<size_t> len(3, 10);
  std::string body;
  while (body.size() < size) {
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
inline std::string JSONBody(size_t size) {
  std::mt19937 rng(kSeed);
  std::string body = "[";
  for (int i = 0; body.size() < size; ++i) {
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
inline std::string HTMLBody(size_t size) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> kind(0, 11);
  std::string body = "<!doctype html><html><body><div class=\"page\">";
  while (body.size() < size) {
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

}  // namespace bench

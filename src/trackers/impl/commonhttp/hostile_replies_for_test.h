// Replies of a hostile site for the adapters' tests (large JSON bodies of the shapes that cost a
// tree-building parser most), and the peak memory of one upload measured in a child process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "testing/child_test.h"
#include "testing/fake_server.h"

namespace pomex::trackers::impl::commonhttp::testhostile {

// A JSON list of empty texts of about bytes bytes.
inline std::string ArrayOfEmptyTexts(size_t bytes) {
  std::string s = "[";
  s.reserve(bytes + 4);
  while (s.size() + 4 < bytes) s += s.size() > 1 ? ",\"\"" : "\"\"";
  return s + "]";
}

// An object of n numbered members, then tail (members, without a leading comma).
inline std::string ManyKeys(int n, std::string_view tail) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) s += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return s + std::string(tail) + "}";
}

// levels objects, each the "data" of the one around it.
inline std::string DeepNesting(size_t levels) {
  std::string s;
  s.reserve(levels * 9 + 1);
  for (size_t i = 0; i < levels; ++i) s += "{\"data\":";
  return s + "1" + std::string(levels, '}');
}

inline constexpr size_t kHostileBytes = size_t{4} << 20;

struct Shape {
  const char* name;
  std::string body;
  bool over = false;  // longer than the cap it was made around
};
// The four shapes at full size: a bare list, a refusal whose "data" is that list, 400,000 keys
// and 100,000 levels of nesting.
inline std::vector<Shape> HostileShapes() {
  const std::string list = ArrayOfEmptyTexts(kHostileBytes);
  return {
      {"bare array", list},
      {"data array", R"({"success":false,"data":)" + list + "}"},
      {"many keys", ManyKeys(400000, R"("success":false)")},
      {"deep nesting", DeepNesting(100000)},
  };
}

// The four, and the first three again just under a cap below their size, so that they are read
// and parsed.
inline std::vector<Shape> HostileShapesAround(size_t cap) {
  std::vector<Shape> out = HostileShapes();
  for (Shape& s : out) s.over = s.body.size() > cap;
  if (cap >= kHostileBytes) return out;
  const std::string list = ArrayOfEmptyTexts(cap - 64);
  out.push_back({"bare array under the cap", list});
  out.push_back({"data array under the cap", R"({"success":false,"data":)" + list + "}"});
  out.push_back({"many keys under the cap", ManyKeys(static_cast<int>(cap / 18), R"("success":false)")});
  return out;
}

// A body as the fake sends it: a type it does not compress, so the test's time is not spent
// compressing megabytes for a client that asks for it.
inline pomex::testing::FakeResponse Reply(std::string body, int status = 200) {
  pomex::testing::FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "application/octet-stream";
  return r;
}

// What an adapter's upload ends in for the hostile shapes: a reply past its cap, the nesting
// past the parser's depth, and a shape read whole (the adapter's words for an answer that is
// not an acceptance).
struct HostileWords {
  std::string over, deep, parsed;
};
// Answers method path on site with each of HostileShapesAround(cap) in turn: every upload fails
// in the adapter's words, in a message of bounded size.
template <class Upload>
void ExpectHostileRepliesRefused(pomex::testing::FakeServer& site, const std::string& method, const std::string& path,
                                 size_t cap, int status, const HostileWords& words, Upload upload) {
  for (const Shape& s : HostileShapesAround(cap)) {
    site.Respond(method, path, Reply(s.body, status));
    auto got = upload();
    ASSERT_FALSE(got) << s.name;
    const std::string& want = s.over                                         ? words.over
                              : std::string_view(s.name).starts_with("deep") ? words.deep
                                                                             : words.parsed;
    const std::string message = got.error().Message();
    EXPECT_TRUE(message.starts_with(want)) << s.name << ": " << message.substr(0, 300);
    EXPECT_LE(message.size(), 1200u) << s.name;
  }
}

// The child's half: prints the process's own peak resident memory (a spawned child's resource
// usage would also count the parent it came from).
inline void PrintOwnPeak() {
  const std::string status = files::ReadFile("/proc/self/status", 1 << 16).value_or("");
  const size_t at = status.find("VmHWM:");
  ASSERT_NE(at, std::string::npos);
  std::printf("REPLY-PEAK-KB %lld\n", std::atoll(status.c_str() + at + 6));
}

struct ChildPeak {
  int64_t bytes = 0;  // peak resident memory
  std::string output;
};

// Runs the disabled test childTest of this program in a child with urlVar=url in its
// environment, its output in outPath; the peak the child printed (PrintOwnPeak).
inline ChildPeak PeakInChild(std::string_view childTest, std::string_view urlVar, const std::string& url,
                             const std::string& outPath) {
  // Freed memory goes back at once and no leak pass runs at the end: the peak is what was held.
  const ::pomex::testing::ChildTestRun run =
      ::pomex::testing::RunTestInChild(childTest, {std::string(urlVar) + "=" + url}, outPath);
  EXPECT_TRUE(run.spawned);
  EXPECT_TRUE(run.exitedZero) << run.output;
  ChildPeak out;
  out.output = run.output;
  constexpr std::string_view kPeak = "REPLY-PEAK-KB ";
  const size_t at = out.output.find(kPeak);
  EXPECT_NE(at, std::string::npos) << out.output;
  if (at != std::string::npos) out.bytes = std::atoll(out.output.c_str() + at + kPeak.size()) * 1024;
  return out;
}

}  // namespace pomex::trackers::impl::commonhttp::testhostile

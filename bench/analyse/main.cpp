// analyse [--output text|json|xml|html|csv|raw] FILE...   prints each file's report
// analyse --bench FILE...                                  prints wall time and bytes read per file
//
// Bytes read come from the process's own read counter (/proc/self/io, rchar), so they count every
// read the analysis made, through whatever path.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "darodirar/analyser/entry.h"

namespace {

using pomex::darodirar::analyser::AnalyzeFile;
using pomex::darodirar::analyser::RenderWithOptions;

// rchar of /proc/self/io; 0 when it cannot be read.
uint64_t readChars() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

int usage() {
  std::fputs("usage: analyse [--output text|json|xml|html|csv|raw] FILE...\n       analyse --bench FILE...\n", stderr);
  return 2;
}

int bench(const std::vector<std::string>& files) {
  // What reading the counter itself costs, taken off every figure.
  const uint64_t a = readChars();
  const uint64_t overhead = readChars() - a;
  std::printf("file\tseconds\tbytes_read\tresult\n");
  int status = 0;
  for (const std::string& file : files) {
    const uint64_t before = readChars();
    const auto start = std::chrono::steady_clock::now();
    auto report = AnalyzeFile(pomex::Context::Background(), file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t after = readChars();
    const uint64_t bytes = after - before > overhead ? after - before - overhead : 0;
    std::printf("%s\t%.6f\t%llu\t%s\n", file.c_str(), seconds, static_cast<unsigned long long>(bytes),
                report ? "ok" : report.error().Message().c_str());
    if (!report) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  if (args[0] == "--bench") return bench({args.begin() + 1, args.end()});
  std::string format = "text";
  size_t first = 0;
  if (args[0] == "--output") {
    if (args.size() < 3) return usage();
    format = args[1];
    first = 2;
  }
  const bool raw = format == "raw";
  int status = 0;
  for (size_t i = first; i < args.size(); ++i) {
    auto report = AnalyzeFile(pomex::Context::Background(), args[i]);
    if (!report) {
      std::fprintf(stderr, "analyse: %s: %s\n", args[i].c_str(), report.error().Message().c_str());
      status = 1;
      continue;
    }
    auto doc = RenderWithOptions({*report}, raw ? "text" : format, raw ? "raw" : "");
    if (!doc) {
      std::fprintf(stderr, "analyse: %s\n", doc.error().Message().c_str());
      return 2;
    }
    std::fwrite(doc->data(), 1, doc->size(), stdout);
  }
  return status;
}

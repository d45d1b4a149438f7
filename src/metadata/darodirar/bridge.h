// The metadata service's way to media-analysis reports: picks the file to analyse, keeps its text
// and JSON reports in the release working folder and reuses them while they still pass the
// conformance test.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/context.h"
#include "base/error.h"
#include "paths/release.h"

namespace pomex::metadata::darodirar {

inline constexpr std::string_view kTextReportName = paths::kMediaTextReportName;
inline constexpr std::string_view kJSONReportName = paths::kMediaJSONReportName;

struct Request {
  std::string SourcePath;
  std::string DiscType;
  std::string VideoPath;
  std::string TempRoot;
  api::ReleaseInfo Release;  // names the working folder
};

struct Result {
  std::string JSONPath;
  std::string TextPath;
  std::string IFOPath;
  std::string VOBPath;
  std::string VOBSet;
  std::string VOBText;
  std::string VOBJSON;
  // The copy read in place of IFOPath where that is damaged and its copy sound ("VTS_01_0.BUP"),
  // as every reader of the disc reads it; empty when IFOPath reads whole.
  std::string IFOReadFrom;
};

struct Analysis {
  std::string Text;
  std::string JSON;
};

// Analyses one file into its text and JSON reports.
class Analyzer {
 public:
  virtual ~Analyzer();
  virtual pomex::Result<Analysis> Analyze(const Context& ctx, const std::string& path) = 0;
};

class Exporter {
 public:
  virtual ~Exporter();
  virtual pomex::Result<Result> Export(const Context& ctx, const Request& req) = 0;
};

// The program's own media analyser.
std::shared_ptr<Analyzer> NewModuleAnalyzer();

class Service final : public Exporter {
 public:
  Service(std::shared_ptr<api::Logger> logger, std::shared_ptr<Analyzer> analyzer);
  pomex::Result<Result> Export(const Context& ctx, const Request& req) override;

 private:
  std::shared_ptr<api::Logger> logger_;
  std::shared_ptr<Analyzer> analyzer_;
};

// Helpers exposed for tests and the report readers.
struct DVDTarget {
  std::string IFOPath;
  std::string VOBPath;
  std::string VOBSet;
};
pomex::Result<std::string> findVideoTS(const Context& ctx, const std::string& path);
pomex::Result<DVDTarget> selectBestIFO(const Context& ctx, const std::string& videoTS);
int64_t dvdVOBIndex(std::string_view path);
std::string dvdIFOReadFrom(const std::string& ifoPath);
std::string cleanDarodIrarText(std::string_view text, std::string_view path);
// Whether the stored JSON report must be made again: conformance errors, or (for every disc
// type) a file that does not read or parse.
struct Conformance {
  bool errors = false;
};
pomex::Result<Conformance> conformanceError(const std::string& jsonPath, std::string_view discType);

}  // namespace pomex::metadata::darodirar

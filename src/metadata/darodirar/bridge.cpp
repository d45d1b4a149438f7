/*
 * Produces a text and a JSON media report for a release and keeps both in the release's temp
 * folder for reuse. Service::Export picks the target: for a DVD it finds the VIDEO_TS folder and
 * the IFO of its largest title set, otherwise it takes the video or source path as given. Cached
 * reports are returned if both exist and the JSON shows no conformance errors; otherwise the
 * analyser runs and both are rewritten. For a DVD with a matching VOB, that file is analysed on
 * every call and its reports go back in the result only, not to disk. Cancellation is checked at
 * the start, while searching folders and while listing VIDEO_TS.
 */
#include "metadata/darodirar/bridge.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/files.h"
#include "base/format.h"
#include "base/missing_path.h"
#include "base/json.h"
#include "base/strings.h"
#include "darodirar/analyser/disc_image.h"
#include "darodirar/analyser/entry.h"
#include "dvdvideo/ifo/ifo.h"
#include "dvdvideo/videots/folder.h"
#include "filesystem/filesystem.h"
#include "filesystem/playlist.h"
#include "filesystem/video_ts_path.h"
#include "paths/release.h"

namespace pomex::metadata::darodirar {

namespace fs = std::filesystem;

namespace {

// Read and write for the owner only.
constexpr mode_t kReportFileMode = 0600;
// 256 shifted by 20 bits is 268,435,456 bytes, or 256 MiB: the limit handed to ReadFile when a
// cached JSON report is read back.
constexpr size_t kMaxReportBytes = size_t{256} << 20;

// Follows links, so a link to a file counts. A directory, or a status that cannot be read, counts
// as absent, which makes Export regenerate the report instead of failing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Call it only once ctx.Done() is true. Wrapping with %w keeps the context's own error in the
// chain for callers that match on it.
Error canceled(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

// Decides whether a ConformanceErrors value reports anything. Null, {}, [], a blank string, false
// and 0 do not. A string is judged by its text alone, so "0" counts as a value although the number
// 0 does not.
bool hasConformanceValue(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null:
      return false;
    case json::Value::value_t::object:
    case json::Value::value_t::array:
      return !v.empty();
    case json::Value::value_t::string:
      return !strings::TrimSpace(v.get_ref<const std::string&>()).empty();
    case json::Value::value_t::boolean:
      return v.get<bool>();
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_float:
      return v.get<double>() != 0;
    default:
      return false;
  }
}

// The set part of a VTS file name without "VTS_" and the extension: "01" of VTS_01_0.IFO.
std::string dvdSetFromIFO(std::string_view path) {
  std::string name = strings::ToUpper(fs::path(std::string(path)).filename().string());
  if (!strings::HasPrefix(name, "VTS_") || !strings::HasSuffix(name, "_0.IFO")) return "";
  // The 4 is the length of "VTS_" and the 6 that of "_0.IFO": VTS_01_0.IFO has 12 characters,
  // which leaves 2, the "01".
  return std::string(strings::TrimSpace(std::string_view(name).substr(4, name.size() - 4 - 6)));
}

// Picks the VOB with the lowest index above zero, so of VTS_01_0, VTS_01_1 and VTS_01_2 it returns
// VTS_01_1. If no name has a positive index the first in the list is used, and an empty list gives
// an empty path.
std::string selectBestVOBPath(const std::vector<std::string>& vobs) {
  if (vobs.empty()) return "";
  std::string best;
  int64_t bestIndex = 0;
  for (const auto& v : vobs) {
    int64_t idx = dvdVOBIndex(v);
    if (idx > 0 && (bestIndex == 0 || idx < bestIndex)) {
      best = v;
      bestIndex = idx;
    }
  }
  return best.empty() ? vobs.front() : best;
}

}  // namespace

Analyzer::~Analyzer() = default;
Exporter::~Exporter() = default;

namespace {

class moduleAnalyzer final : public Analyzer {
 public:
  pomex::Result<Analysis> Analyze(const Context& ctx, const std::string& path) override {
    // An image's files go by paths through it: the analyser reads them with the image's reader.
    ::pomex::darodirar::analyser::DiscImageScope image(filesystem::OpenVideoTSAt);
    // The scope object above lives until the method returns, so it covers this call. The file is
    // analysed once and rendered twice, so the text and JSON describe the same report.
    auto report = ::pomex::darodirar::analyser::AnalyzeFile(ctx, path);
    if (!report) return Unexpected(Errorf("darodirar: analyze file: %w", report.error()));
    std::vector<::pomex::darodirar::analyser::Report> reports{std::move(*report)};
    auto text = ::pomex::darodirar::analyser::RenderWithOptions(reports, "TEXT", "");
    if (!text) return Unexpected(Errorf("darodirar: render text: %w", text.error()));
    auto js = ::pomex::darodirar::analyser::RenderWithOptions(reports, "JSON", "");
    if (!js) return Unexpected(Errorf("darodirar: render json: %w", js.error()));
    return Analysis{std::move(*text), std::move(*js)};
  }
};

}  // namespace

std::shared_ptr<Analyzer> NewModuleAnalyzer() { return std::make_shared<moduleAnalyzer>(); }

// A null logger or analyser is replaced by a default, so the methods use both without checking.
Service::Service(std::shared_ptr<api::Logger> logger, std::shared_ptr<Analyzer> analyzer)
    : logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()),
      analyzer_(analyzer ? std::move(analyzer) : NewModuleAnalyzer()) {}

// Names the file the IFO's data was recovered from. An empty string covers every other case: no
// path, a folder that cannot be opened, a failed inspection, or an IFO that needed no recovery.
std::string dvdIFOReadFrom(const std::string& ifoPath) {
  if (ifoPath.empty()) return "";
  const fs::path p(ifoPath);
  auto folder = filesystem::OpenVideoTSAt(p.parent_path().string());
  if (!folder) return "";
  auto file = dvdvideo::ifo::InspectInfoFile(*folder, p.filename().string());
  return file && file->Recovered ? file->SourceName : "";
}

// Tries the cheap answers first: the path is itself VIDEO_TS, has a direct child of that name, or
// is a disc image. Only then does it walk the tree.
pomex::Result<std::string> findVideoTS(const Context& ctx, const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    // A missing path can show up as a not-found status with or without ec set; both give the same
    // missing-path error. Other failures, such as denied access, keep their system error code.
    if (!ec || ec == std::errc::no_such_file_or_directory)
      return Unexpected(files::MissingPath("darodirar", path));
    return Unexpected(Errorf("darodirar: path %q: %w", path, files::MakePathError("stat", path, ec.value())));
  }
  if (fs::is_directory(st)) {
    if (strings::EqualFold(fs::path(path).filename().string(), "VIDEO_TS")) return path;
    // This shortcut looks for the upper-case name and accepts a link. Another casing, such as
    // video_ts, is left to the walk below, which ignores case but does not follow links.
    std::string child = (fs::path(path) / "VIDEO_TS").string();
    if (fs::is_directory(child, ec)) return child;
  } else if (filesystem::IsDiscImagePath(path)) {
    // An image's VIDEO_TS is read through its file system; its files go by paths through the image.
    auto image = filesystem::OpenImageVideoTS(path);
    if (!image) return Unexpected(Errorf("darodirar: %w", image.error()));
    return image->Path();
  } else {
    return Unexpected(Errorf("darodirar: VIDEO_TS not found: %w", ErrNotFound));
  }
  // Depth first with each folder's entries in lexical order: a folder is entered as soon as it
  // comes up, so A/B/VIDEO_TS is met before A/VIDEO_TS. Links to folders are not followed.
  std::vector<std::string> stack{path};
  while (!stack.empty()) {
    std::string dir = stack.back();
    stack.pop_back();
    if (ctx.Done()) return Unexpected(Errorf("darodirar: scan dvd interrupted: %w", canceled(ctx)));
    // The starting folder was already tested by name above.
    if (dir != path && strings::EqualFold(fs::path(dir).filename().string(), "VIDEO_TS")) return dir;
    std::vector<std::string> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      // Has its own error code, so an entry whose type cannot be read is skipped without ending
      // the listing.
      if (fs::is_directory(it->symlink_status(kind)) && !kind) children.push_back(it->path().string());
    }
    // Opening and stepping report through ec rather than by throwing. One unreadable folder ends
    // the whole search with an error.
    if (ec) return Unexpected(Errorf("darodirar: scan dvd: %w", files::MakePathError("open", dir, ec.value())));
    std::sort(children.begin(), children.end());
    // Pushed in reverse because the stack pops from the back: with children A and B, B goes in
    // first and A is visited next.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return Unexpected(Errorf("darodirar: VIDEO_TS not found: %w", ErrNotFound));
}

// Reads the part number from a VOB name: VTS_01_3.VOB is cut to "01_3", split in two, and gives 3.
// Zero means either a name of another shape or a real part 0, so callers looking for a title part
// must ask for an index above zero. Parsing stops at the first non-digit, so VTS_01_1A.VOB gives
// 1.
int64_t dvdVOBIndex(std::string_view path) {
  std::string name = strings::ToUpper(fs::path(std::string(path)).filename().string());
  if (!strings::HasPrefix(name, "VTS_") || !strings::HasSuffix(name, ".VOB")) return 0;
  auto parts = strings::Split(std::string_view(name).substr(4, name.size() - 8), "_");
  if (parts.size() != 2) return 0;
  std::string_view s = strings::TrimLeft(parts[1], " ");
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t n = 0;
  size_t start = i;
  // The bound is tested before multiplying, so n * 10 plus a digit cannot overflow; digits beyond
  // it are ignored.
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) &&
         n < std::numeric_limits<int64_t>::max() / 10) {
    n = n * 10 + (s[i++] - '0');
  }
  if (i == start) return 0;
  return neg ? -n : n;
}

// Chooses the title set whose VOB files are largest in total and returns its IFO, its first title
// VOB and its set name. With set 01 at 1 GB and set 02 at 4 GB, set 02 wins. VIDEO_TS.IFO and then
// the first usable IFO are the fallbacks.
pomex::Result<DVDTarget> selectBestIFO(const Context& ctx, const std::string& videoTS) {
  // The folder reader lists in name order and never follows a link: linked IFO and VOB files
  // are left out, so the analysis cannot be led outside the folder.
  auto folder = filesystem::OpenVideoTSAt(videoTS);
  if (!folder) return Unexpected(Errorf("darodirar: read VIDEO_TS: %w", folder.error()));
  auto entries = folder->List();
  if (!entries) return Unexpected(Errorf("darodirar: read VIDEO_TS: %w", entries.error()));
  auto isFile = [&](const std::string& name) { return folder->FileSize(name).has_value(); };
  std::map<std::string, std::string> ifos;  // set -> IFO name as listed
  std::map<std::string, std::vector<std::string>> vobs;
  std::map<std::string, int64_t> totals;
  for (const auto& e : *entries) {
    if (ctx.Done()) return Unexpected(canceled(ctx));
    if (e.Type == dvdvideo::videots::EntryType::Symlink) continue;
    const std::string& upper = e.Upper;
    if (strings::HasPrefix(upper, "VTS_") && strings::HasSuffix(upper, "_0.IFO")) {
      // The 10 is the length of "VTS_" plus "_0.IFO". The key must equal the one cut from the VOB
      // names below, as the two maps are matched by it.
      ifos[upper.substr(4, upper.size() - 10)] = e.Name;
    } else if (strings::HasPrefix(upper, "VTS_") && strings::HasSuffix(upper, ".VOB")) {
      std::string rest = upper.substr(4, upper.size() - 8);
      // Everything up to the next underscore: "01_1" and "01_2" both give "01", so the parts of a
      // set add up. Part 0 is counted in the total as well.
      std::string set = rest.substr(0, rest.find('_'));
      vobs[set].push_back(folder->Join(e.Name));
      // A VOB whose size cannot be read stays a candidate for the path but adds nothing to the
      // total.
      if (auto size = folder->FileSize(e.Name)) totals[set] += *size;
    }
  }
  // Equal totals keep the set that sorts first.
  std::string mainSet;
  int64_t best = 0;
  for (const auto& [set, total] : totals) {
    if (total > best) {
      best = total;
      mainSet = set;
    }
  }
  // If the largest set has no IFO listed, the next largest is not tried; the choice falls through
  // to VIDEO_TS.IFO.
  if (best > 0 && !mainSet.empty() && ifos.contains(mainSet)) {
    return DVDTarget{folder->Join(ifos[mainSet]), selectBestVOBPath(vobs[mainSet]), mainSet};
  }
  // No VOB or set goes with this choice, so Export skips the separate VOB analysis.
  if (isFile("VIDEO_TS.IFO")) return DVDTarget{folder->Join("VIDEO_TS.IFO"), "", ""};
  for (const auto& [set, name] : ifos) {
    if (isFile(name)) {
      std::string ifo = folder->Join(name);
      std::string s = dvdSetFromIFO(ifo);
      // Indexing creates an empty list for a set without VOBs, which selectBestVOBPath turns into
      // an empty path.
      return DVDTarget{ifo, selectBestVOBPath(vobs[s]), s};
    }
  }
  return Unexpected(Errorf("darodirar: no IFO found: %w", ErrNotFound));
}

// Makes a report independent of where the file lay: /data/a/film.mkv becomes film.mkv, and the
// lines naming the reporting tool are dropped.
std::string cleanDarodIrarText(std::string_view text, std::string_view path) {
  std::string out(text);
  if (!path.empty()) {
    std::string base = fs::path(strings::ReplaceAll(path, "\\", "/")).filename().string();
    out = strings::ReplaceAll(out, path, base);
    // The second pass catches a path given with backslashes but reported with forward slashes.
    std::string slashed = strings::ReplaceAll(path, "\\", "/");
    out = strings::ReplaceAll(out, slashed, base);
  }
  std::vector<std::string> kept;
  for (auto& line : strings::Split(out, "\n")) {
    // Only the comparison uses the trimmed text; kept lines retain their indentation.
    std::string_view t = strings::TrimSpace(line);
    if (strings::HasPrefix(t, "ReportBy") || strings::HasPrefix(t, "Report created by ")) continue;
    kept.push_back(std::move(line));
  }
  return strings::Join(kept, "\n");
}

// An error means the cached JSON could not be read or parsed. A document that parses to an object
// but lacks the expected fields gives a default Conformance, so a missing field alone is not a
// failure.
pomex::Result<Conformance> conformanceError(const std::string& jsonPath, std::string_view discType) {
  auto data = files::ReadFile(jsonPath, kMaxReportBytes);
  if (!data) return Unexpected(Errorf("darodirar: read conformance json: %w", data.error()));
  auto doc = json::Parse(*data);
  if (!doc) return Unexpected(Errorf("darodirar: parse conformance json: %w", doc.error()));
  // A Blu-ray report is kept once it parses; its conformance fields are not looked at.
  if (strings::EqualFold(strings::TrimSpace(discType), "BDMV")) return Conformance{};
  if (!doc->is_object())
    return Unexpected(Errorf("darodirar: parse conformance json: %w", errors::New("not an object")));
  auto media = doc->find("media");
  if (media == doc->end() || !media->is_object()) return Conformance{};
  auto tracks = media->find("track");
  if (tracks == media->end() || !tracks->is_array()) return Conformance{};
  for (const auto& t : *tracks) {
    if (!t.is_object()) continue;
    auto type = t.find("@type");
    if (type == t.end() || !type->is_string()) continue;
    // The first General track decides; later tracks are not looked at once it is found.
    if (!strings::EqualFold(strings::TrimSpace(type->get_ref<const std::string&>()), "General")) continue;
    auto extra = t.find("extra");
    if (extra == t.end() || !extra->is_object() || extra->empty()) return Conformance{};
    auto ce = extra->find("ConformanceErrors");
    return Conformance{ce != extra->end() && hasConformanceValue(*ce)};
  }
  return Conformance{};
}

pomex::Result<Result> Service::Export(const Context& ctx, const Request& req) {
  if (ctx.Done()) return Unexpected(canceled(ctx));
  std::string target;
  DVDTarget dvd;
  // For a DVD only SourcePath counts and VideoPath is ignored. Other types prefer VideoPath and
  // fall back to SourcePath.
  if (strings::EqualFold(req.DiscType, "DVD")) {
    std::string src(strings::TrimSpace(req.SourcePath));
    if (src.empty()) return Unexpected(ErrInvalidInput);
    POMEX_ASSIGN_OR_RETURN(std::string videoTS, findVideoTS(ctx, src));
    POMEX_ASSIGN_OR_RETURN(dvd, selectBestIFO(ctx, videoTS));
    target = dvd.IFOPath;
  } else if (!strings::TrimSpace(req.VideoPath).empty()) {
    target = req.VideoPath;
  } else if (!strings::TrimSpace(req.SourcePath).empty()) {
    target = req.SourcePath;
  } else {
    return Unexpected(ErrInvalidInput);
  }
  if (strings::TrimSpace(target).empty()) return Unexpected(errors::New("darodirar: empty target"));

  // A record holding just the release is enough here: it is only passed on to work out the folder.
  api::PreparedMetadata named;
  named.Release = req.Release;
  auto folder = paths::ReleaseTempDir(req.TempRoot, req.SourcePath, named);
  if (!folder) return Unexpected(Errorf("metadata: %w", folder.error()));
  std::string textPath = (fs::path(folder->Path) / std::string(kTextReportName)).string();
  std::string jsonPath = (fs::path(folder->Path) / std::string(kJSONReportName)).string();
  bool hasText = fileExists(textPath), hasJSON = fileExists(jsonPath);
  logger_->Debugf("darodirar: checking cache at %s (text=%v json=%v)", folder->Path, hasText, hasJSON);

  // Filled by position, so these values must follow the order in which Result declares its fields.
  Result out{jsonPath, textPath, dvd.IFOPath, dvd.VOBPath, dvd.VOBSet, "", "", dvdIFOReadFrom(dvd.IFOPath)};
  // Writes into out through the reference capture and runs on both the cached and the fresh path,
  // because VOB reports are never stored. Without a VOB it succeeds and leaves those fields empty.
  auto analyzeVOB = [&]() -> Status {
    std::string vob(strings::TrimSpace(dvd.VOBPath));
    if (vob.empty()) return OkStatus();
    auto a = analyzer_->Analyze(ctx, vob);
    if (!a) return Unexpected(Errorf("darodirar: analyze dvd vob: %w", a.error()));
    out.VOBText = cleanDarodIrarText(a->Text, vob);
    out.VOBJSON = std::move(a->JSON);
    return OkStatus();
  };

  // One report alone is not reused: both are then regenerated.
  if (hasText && hasJSON) {
    auto conf = conformanceError(jsonPath, req.DiscType);
    // New reports are not put through this check, so a file that does have conformance errors is
    // analysed again on the next Export.
    if (conf && !conf->errors) {
      if (auto st = analyzeVOB(); !st) return Unexpected(st.error());
      logger_->Debugf("darodirar: reusing existing artifacts from %s", folder->Path);
      return out;
    }
    if (!conf) {
      logger_->Warnf("darodirar: conformance check failed, regenerating: %v", conf.error());
    } else {
      logger_->Infof("darodirar: conformance errors found, regenerating");
    }
  }

  logger_->Debugf("darodirar: analyzing %s", target);
  auto analysis = analyzer_->Analyze(ctx, target);
  if (!analysis) return Unexpected(Errorf("darodirar: analyze: %w", analysis.error()));
  // Each report is replaced whole, so an interrupted write never leaves a truncated report that
  // a later preparation would take for a cached one.
  if (auto st = files::WriteFileAtomic(textPath, cleanDarodIrarText(analysis->Text, target), kReportFileMode); !st) {
    return Unexpected(Errorf("darodirar: write text: %w", st.error()));
  }
  // The JSON is stored as the analyser gave it; path cleaning applies to the text only. It is
  // written second, so if this fails on a first run, the lone text report is not taken for a
  // complete cache.
  if (auto st = files::WriteFileAtomic(jsonPath, analysis->JSON, kReportFileMode); !st) {
    return Unexpected(Errorf("darodirar: write json: %w", st.error()));
  }
  logger_->Debugf("darodirar: exported to %s", folder->Path);
  // Comes after both writes: if the VOB analysis fails, the call returns an error but the stored
  // reports remain for the next attempt.
  if (auto st = analyzeVOB(); !st) return Unexpected(st.error());
  return out;
}

}  // namespace pomex::metadata::darodirar

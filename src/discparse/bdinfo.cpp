/*
 * Cuts the text reports of Blu-ray playlists apart by searching for fixed headings, then reads the
 * quick summary into fields. ExtractPlaylistReports finds the block of each requested playlist and
 * passes it through SplitBDInfoReport, which yields the summary, files table and extended summary.
 * ParseBDInfoSummary reads such a summary line by line, and ParseStoredBDInfoSummary feeds it from
 * stored text. Playlist names go through NormalizePlaylistName on both sides of a lookup, so
 * spelling differences do not matter. A field that a report lacks stays empty; errors come only
 * from cutting and finding blocks.
 */
#include "discparse/bdinfo.h"

#include <cstdlib>

#include "base/format.h"
#include "base/regex.h"
#include "base/strings.h"
#include "discparse/playlist.h"

namespace pomex::discparse {

namespace {

constexpr std::string_view kStars20 = "********************";
constexpr double kBytesPerGiB = 1073741824.0;

// The pattern is compiled once and shared. It needs exactly twenty asterisks from the start of a
// line, so a row of twenty-one is no header, and it accepts both line endings.
const Regexp& blockHeader() {
  static const Regexp re = Regexp::MustCompile(R"((?m)^\*{20}\r?\nPLAYLIST:\s+([^\r\n]+)\r?\n\*{20})");
  return re;
}

// Only spaces and line feeds: carriage returns and tabs at the end stay.
std::string_view trimSpacesAndNewlines(std::string_view s) { return strings::TrimRight(s, " \n"); }

// Only the first colon separates, so "Length: 2:02:46.359" keeps its whole time.
std::string valueAfterColon(std::string_view line) {
  auto cut = strings::Cut(line, ":");
  return cut.found ? std::string(strings::TrimSpace(cut.after)) : "";
}

// Without the separator the whole text comes back, trimmed.
std::string upToFirst(std::string_view s, std::string_view sep) {
  int64_t i = strings::Index(s, sep);
  return std::string(strings::TrimSpace(i < 0 ? s : s.substr(0, static_cast<size_t>(i))));
}

BDVideo parseVideoLine(std::string_view value) {
  auto pieces = strings::SplitN(value, "/", 12);
  size_t produced = pieces.size();
  for (auto& p : pieces) p = std::string(strings::TrimSpace(p));
  while (pieces.size() < 9) pieces.emplace_back();
  BDVideo v;
  size_t shift = 0;
  // The padding above makes index 2 valid even for "AVC / 10 kbps". A 3D line carries its eye
  // there, which moves the later fields on by one: in "MVC / 1000 kbps / Left Eye / 1080p" the
  // resolution is piece 3, not 2.
  if (strings::Contains(pieces[2], "Eye")) {
    v.ThreeD = pieces[2];
    shift = 1;
    if (pieces.size() < 10) pieces.emplace_back();
  }
  auto at = [&](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
  v.Codec = at(0);
  v.Bitrate = at(1);
  v.Resolution = at(2 + shift);
  v.FPS = at(3 + shift);
  v.AspectRatio = at(4 + shift);
  v.Profile = at(5 + shift);
  v.BitDepth = at(6 + shift);
  v.HDRDV = at(7 + shift);
  if (produced > 8 + shift) v.Color = at(8 + shift);
  return v;
}

BDAudio parseAudioLine(std::string_view value) {
  // The bracketed tail is dropped before splitting, so "24-bit (AC3 Embedded: 5.1)" ends as
  // "24-bit" and a slash inside the brackets cannot add pieces.
  if (size_t p = value.find('('); p != std::string_view::npos) value = value.substr(0, p);
  auto pieces = strings::Split(value, "/");
  for (auto& p : pieces) p = std::string(strings::TrimSpace(p));
  BDAudio a;
  size_t shift = 0;
  // Pieces are not padded here, hence the size check. With "Atmos Audio" as piece 2, the channels
  // move from index 2 to 3.
  if (pieces.size() >= 3 && strings::Contains(pieces[2], "Atmos")) {
    a.Atmos = pieces[2];
    shift = 1;
  }
  auto at = [&](size_t i) { return i < pieces.size() ? pieces[i] : std::string(); };
  a.Language = at(0);
  a.Codec = at(1);
  a.Channels = at(2 + shift);
  a.SampleRate = at(3 + shift);
  a.Bitrate = at(4 + shift);
  a.BitDepth = at(5 + shift);
  return a;
}

}  // namespace

// Rewrites "a/b /c" as "a / b / c", line by line. Lines with square brackets or a double asterisk
// stay as they are. A second pass changes nothing, so text that is already normalised may come
// through again.
std::string normalizeSummarySpaces(std::string_view text) {
  std::vector<std::string> lines = strings::Split(text, "\n");
  for (auto& line : lines) {
    if (strings::Contains(line, "/") && !strings::ContainsAny(line, "[]") && !strings::Contains(line, "**")) {
      auto parts = strings::Split(line, "/");
      for (auto& p : parts) p = std::string(strings::TrimSpace(p));
      line = strings::Join(parts, " / ");
    }
  }
  return strings::Join(lines, "\n");
}

ReportPieces SplitBDInfoReport(std::string_view report) {
  ReportPieces out;
  int64_t qs = strings::Index(report, "QUICK SUMMARY:");
  if (qs >= 0) {
    std::string_view head = report.substr(0, static_cast<size_t>(qs));
    // 14 is the length of the heading, as 6 is that of "FILES:" below.
    std::string_view tail = report.substr(static_cast<size_t>(qs) + 14);
    int64_t f = strings::Index(head, "FILES:");
    if (f >= 0) {
      std::string_view files = head.substr(static_cast<size_t>(f) + 6);
      // The chapters heading ends the files table; without it the table runs up to the quick
      // summary.
      int64_t c = strings::Index(files, "CHAPTERS:");
      if (c >= 0) files = files.substr(0, static_cast<size_t>(c));
      int64_t d = strings::Index(files, "-------------");
      if (d >= 0) {
        // Skips the column titles and the first run of 13 dashes. Under a three-column heading the
        // two dash runs left over form a row of two words, which ParseBDInfoFiles drops.
        files = files.substr(static_cast<size_t>(d) + 13);
      }
      out.Files = std::string(strings::TrimSpace(files));
    }
    std::string_view s = trimSpacesAndNewlines(tail);
    // A row of asterisks after the summary begins something else, such as the next playlist's
    // header, and must not end up in this summary.
    int64_t stars = strings::Index(s, kStars20);
    if (stars >= 0) s = s.substr(0, static_cast<size_t>(stars));
    out.Summary = normalizeSummarySpaces(trimSpacesAndNewlines(s));
  }
  // Piece 2 is the text after the second "[code]" mark, so at least two marks are needed. This
  // step does not depend on the quick summary being there.
  auto code = strings::SplitN(report, "[code]", 4);
  if (code.size() >= 3) {
    std::string_view e = trimSpacesAndNewlines(code[2]);
    int64_t f = strings::Index(e, "FILES:");
    if (f >= 0) e = e.substr(0, static_cast<size_t>(f));
    out.ExtSummary = normalizeSummarySpaces(trimSpacesAndNewlines(e));
  }
  return out;
}

Result<std::map<std::string, std::string>> SplitBDInfoPlaylistReports(std::string_view report) {
  auto matches = blockHeader().FindAllStringSubmatchIndex(report, -1);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < matches.size(); ++i) {
    const auto& m = matches[i];
    // m[0] is where the header starts, and m[2] to m[3] bound the captured name.
    std::string key = NormalizePlaylistName(report.substr(m[2], m[3] - m[2]));
    if (key.empty()) continue;
    // A block runs to the next header, or to the end of the report for the last one. A header
    // whose name normalises to nothing is skipped but still ends the block before it.
    size_t end = i + 1 < matches.size() ? static_cast<size_t>(matches[i + 1][0]) : report.size();
    std::string block(strings::TrimSpace(report.substr(m[0], end - m[0])));
    if (out.contains(key)) return Unexpected(Errorf("duplicate playlist block %s found in BDInfo report", key));
    out[key] = std::move(block);
  }
  return out;
}

// Results follow the order of the request, and one failing playlist fails the whole call. An empty
// request succeeds before the report is even looked at.
Result<std::vector<PlaylistReport>> ExtractPlaylistReports(std::string_view report,
                                                           const std::vector<std::string>& playlists) {
  std::vector<PlaylistReport> out;
  if (playlists.empty()) return out;
  POMEX_ASSIGN_OR_RETURN(auto blocks, SplitBDInfoPlaylistReports(report));
  if (blocks.empty()) return Unexpected(errors::New("no playlist blocks found in BDInfo report"));
  for (const auto& p : playlists) {
    std::string name = NormalizePlaylistName(p);
    auto it = blocks.find(name);
    if (it == blocks.end()) return Unexpected(Errorf("playlist block %s not found in BDInfo report", name));
    ReportPieces pieces = SplitBDInfoReport(it->second);
    if (strings::TrimSpace(pieces.Summary).empty()) {
      return Unexpected(Errorf("playlist block %s did not contain a quick summary", name));
    }
    out.push_back({name, it->second, pieces.Summary, pieces.Files, pieces.ExtSummary});
  }
  return out;
}

std::vector<BDFile> ParseBDInfoFiles(std::string_view files) {
  std::vector<BDFile> out;
  for (const auto& raw : strings::Split(files, "\n")) {
    std::string_view line = strings::TrimSpace(raw);
    if (line.empty()) continue;
    auto words = strings::Fields(line);
    if (words.size() < 3) continue;
    // Joins an angle number to its file name: "00055.M2TS (1) 0:00:00.000 2:02:46.359" becomes
    // three words, with the length at index 2. The count is checked again because the join removed
    // one.
    if (strings::HasPrefix(words[1], "(") && strings::Contains(words[1], ")")) {
      words[0] += " " + words[1];
      words.erase(words.begin() + 1);
      if (words.size() < 3) continue;
    }
    out.push_back({words[0], words[2]});
  }
  return out;
}

std::shared_ptr<BDInfo> ParseBDInfoSummary(std::string_view summary, std::string_view files, std::string_view path) {
  auto info = std::make_shared<BDInfo>();
  info->Path = std::string(path);
  for (const auto& raw : strings::Split(summary, "\n")) {
    std::string line(strings::TrimSpace(raw));
    // A leading asterisk is removed first so that "* Audio: ..." is still recognised by its
    // prefix.
    if (strings::HasPrefix(line, "*")) line = std::string(strings::TrimSpace(std::string_view(line).substr(1)));
    std::string lower = strings::ToLower(line);
    std::string value = valueAfterColon(line);
    if (strings::HasPrefix(lower, "playlist:")) {
      info->Playlist = upToFirst(value, ".");
    } else if (strings::HasPrefix(lower, "disc size:")) {
      std::string n = strings::ReplaceAll(upToFirst(value, "bytes"), ",", "");
      char* end = nullptr;
      double v = std::strtod(n.c_str(), &end);
      // The size is taken only if the whole text was a number: "46,965,116,011 bytes" becomes
      // 46965116011 and then about 43.74. Otherwise SizeGB stays 0.
      if (!n.empty() && end && *end == '\0') info->SizeGB = v / kBytesPerGiB;
    } else if (strings::HasPrefix(lower, "length:")) {
      info->Length = upToFirst(value, ".");
    } else if (strings::HasPrefix(lower, "disc title:")) {
      info->Title = value;
    } else if (strings::HasPrefix(lower, "disc label:")) {
      info->Label = value;
    } else if (strings::HasPrefix(lower, "video:")) {
      info->Video.push_back(parseVideoLine(value));
    } else if (strings::HasPrefix(lower, "audio:")) {
      info->Audio.push_back(parseAudioLine(value));
    } else if (strings::HasPrefix(lower, "subtitle:")) {
      // A blank subtitle line still adds an empty entry, so the list matches the report's lines
      // one for one.
      info->Subtitles.push_back(upToFirst(value, "/"));
    }
  }
  info->Files = ParseBDInfoFiles(files);
  return info;
}

std::shared_ptr<BDInfo> ParseStoredBDInfoSummary(std::string_view summary, std::string_view report,
                                                 std::string_view path) {
  ReportPieces pieces;
  if (strings::Contains(summary, "QUICK SUMMARY:")) {
    pieces = SplitBDInfoReport(summary);
  } else {
    pieces.Summary = normalizeSummarySpaces(trimSpacesAndNewlines(summary));
  }
  if (strings::TrimSpace(pieces.Summary).empty()) return nullptr;
  // A files table in the summary itself wins; the report is only the fallback.
  if (pieces.Files.empty()) pieces.Files = SplitBDInfoReport(report).Files;
  return ParseBDInfoSummary(pieces.Summary, pieces.Files, path);
}

}  // namespace pomex::discparse

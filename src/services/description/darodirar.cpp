#include "base/regex.h"
#include "base/strings.h"
#include "services/bbcode/bbcode.h"
#include "services/description/description_internal.h"

namespace pomex::services::description {

namespace {

struct blockPattern {
  Regexp re;
  int labelGroup;  // 0: the fixed label
  int rawGroup;
};

const std::vector<blockPattern>& blockPatterns() {
  static const std::vector<blockPattern> patterns = {
      {Regexp::MustCompile(R"((?is)\[darodirar\]([\s\S]*?)\[/darodirar\])"), 0, 1},
      {Regexp::MustCompile(R"((?is)\[spoiler=([^\]]*darodirar[^\]]*)\]\s*\[code\]([\s\S]*?)\[/code\]\s*\[/spoiler\])"), 1, 2},
      {Regexp::MustCompile(R"((?is)\[hide(?:=([^\]]*darodirar[^\]]*))?\]\s*\[code\]([\s\S]*?)\[/code\]\s*\[/hide\])"), 1, 2},
      {Regexp::MustCompile(R"((?is)\[hide=([^\]]*darodirar[^\]]*)\]\s*\[font=monospace\]([\s\S]*?)\[/font\]\s*\[/hide\])"), 1, 2},
      {Regexp::MustCompile(R"((?is)\[quote=([^\]]*darodirar[^\]]*)\]([\s\S]*?)\[/quote\])"), 1, 2},
  };
  return patterns;
}

const Regexp& sectionHeaderPattern() {
  static const Regexp re = Regexp::MustCompile(R"((?i)^(general|video|audio|text)(?:\s*#\d+)?$)");
  return re;
}
const Regexp& pathSeparatorPattern() {
  static const Regexp re = Regexp::MustCompile(R"([\\/]+)");
  return re;
}
const Regexp& whiteRunPattern() {
  static const Regexp re = Regexp::MustCompile(R"(\s+)");
  return re;
}

darodIrarBlock blockFromMatch(std::string_view text, const blockPattern& p, const std::vector<int64_t>& m) {
  auto group = [&](int g) -> std::string {
    size_t i = static_cast<size_t>(g) * 2;
    if (m[i] < 0) return "";
    return std::string(text.substr(static_cast<size_t>(m[i]), static_cast<size_t>(m[i + 1] - m[i])));
  };
  darodIrarBlock b;
  b.start = m[0];
  b.end = m[1];
  b.raw = group(p.rawGroup);
  if (p.labelGroup == 0) {
    b.label = "DarodIrar";
  } else {
    b.label = std::string(strings::TrimSpace(group(p.labelGroup)));
    if (b.label.empty()) b.label = "DarodIrar";
  }
  return b;
}

void writeDarodIrarField(std::string& out, std::string_view label, std::string_view value) {
  out += "<dt>" + escapeHTML(label) + "</dt><dd>";
  out += strings::TrimSpace(value).empty() ? "Unknown" : escapeHTML(value);
  out += "</dd>";
}

void writeDarodIrarFields(std::string& out, std::string_view cls, std::string_view title,
                          const std::vector<std::pair<std::string_view, std::string>>& pairs) {
  out += "<section class=\"" + escapeHTML(cls) + "\"><h3>" + escapeHTML(title) + "</h3><dl>";
  for (const auto& [label, value] : pairs) writeDarodIrarField(out, label, value);
  out += "</dl></section>";
}

std::string joinNonEmpty(const darodIrarFields& f, std::initializer_list<std::initializer_list<std::string_view>> keyLists) {
  std::vector<std::string> parts;
  for (const auto& keys : keyLists) {
    std::string v = firstDarodIrarValue(f, keys);
    if (!v.empty()) parts.push_back(std::move(v));
  }
  return strings::Join(parts, " / ");
}

}  // namespace

std::string escapeHTML(std::string_view s) { return bbcode::EscapeHTML(strings::TrimSpace(s)); }

std::optional<darodIrarBlock> nextDarodIrarBlock(std::string_view text) {
  std::optional<darodIrarBlock> best;
  const auto& patterns = blockPatterns();
  for (size_t i = 0; i < patterns.size(); ++i) {
    std::vector<std::vector<int64_t>> matches;
    if (i < 2) {
      auto m = patterns[i].re.FindStringSubmatchIndex(text);
      if (!m.empty()) matches.push_back(std::move(m));
    } else {
      matches = patterns[i].re.FindAllStringSubmatchIndex(text, -1);
    }
    for (const auto& m : matches) {
      if (!best || m[0] < best->start) best = blockFromMatch(text, patterns[i], m);
    }
  }
  return best;
}

std::pair<std::string, bool> renderBBCodeWithDarodIrar(std::string_view description) {
  std::string text = normalizeBBCode(description);
  std::string_view s = text;
  std::string out;
  bool rendered = false;
  size_t p = 0;
  while (p < s.size()) {
    auto block = nextDarodIrarBlock(s.substr(p));
    if (!block) break;
    size_t start = p + static_cast<size_t>(block->start);
    size_t end = p + static_cast<size_t>(block->end);
    if (start > p) out += renderBBCode(s.substr(p, start - p));
    auto [html, ok] = renderDarodIrarBlock(block->label, block->raw);
    if (ok) {
      out += html;
      rendered = true;
    } else {
      out += renderBBCode(s.substr(start, end - start));
    }
    // An empty match cannot occur (every pattern holds its tags), so p always moves on.
    p = end;
  }
  if (!rendered) return {"", false};
  out += renderBBCode(s.substr(p));
  return {out, true};
}

std::pair<std::string, bool> renderDarodIrarBlock(std::string_view label, std::string_view raw) {
  auto summary = parseDarodIrarSummary(label, raw);
  if (!summary) return {"", false};
  std::string out = "<div class=\"darodirar-preview\"><section class=\"darodirar\">";
  if (!summary->fileName.empty()) {
    out += "<section class=\"darodirar__filename\"><h3>Filename</h3>" + escapeHTML(summary->fileName) + "</section>";
  }
  const auto& g = summary->generalFields;
  if (!g.empty()) {
    writeDarodIrarFields(out, "darodirar__general", "General",
                         {{"Format", firstDarodIrarValue(g, {"format"})},
                          {"Duration", firstDarodIrarValue(g, {"duration"})},
                          {"Bitrate", firstDarodIrarValue(g, {"overall bit rate", "overall bitrate", "overallbitrate",
                                                              "bit rate", "bitrate"})},
                          {"Size", firstDarodIrarValue(g, {"file size", "filesize"})}});
  }
  if (!summary->videoSections.empty()) {
    out += "<section class=\"darodirar__video\"><h3>Video</h3>";
    for (size_t i = 0; i < summary->videoSections.size(); ++i) {
      const auto& v = summary->videoSections[i];
      out += "<article><h4>#" + std::to_string(i + 1) + "</h4><dl>";
      writeDarodIrarField(out, "Format", darodIrarVideoFormat(v));
      writeDarodIrarField(out, "Resolution", darodIrarResolution(v));
      writeDarodIrarField(out, "Aspect ratio", firstDarodIrarValue(v, {"display aspect ratio", "displayaspectratio"}));
      writeDarodIrarField(out, "Frame rate", darodIrarFrameRate(v));
      writeDarodIrarField(out, "Bit rate",
                          firstDarodIrarValue(v, {"bit rate", "bitrate", "nominal bit rate", "bitrate nominal"}));
      std::string hdr = darodIrarHDR(v);
      if (!hdr.empty()) writeDarodIrarField(out, "HDR", hdr);
      out += "</dl></article>";
    }
    out += "</section>";
  }
  if (!summary->audioSections.empty()) {
    out += "<section class=\"darodirar__audio\"><h3>Audio</h3><dl>";
    for (size_t i = 0; i < summary->audioSections.size(); ++i) {
      writeDarodIrarField(out, std::to_string(i + 1) + ".",
                          joinNonEmpty(summary->audioSections[i], {{"language"},
                                                                   {"format"},
                                                                   {"channel(s)", "channels", "channel"},
                                                                   {"bit rate", "bitrate"},
                                                                   {"title"}}));
    }
    out += "</dl></section>";
  }
  if (!summary->textSections.empty()) {
    out += "<section class=\"darodirar__subtitles\"><h3>Subtitles</h3><ul>";
    for (const auto& t : summary->textSections) {
      std::string line = joinNonEmpty(t, {{"language"}, {"format"}, {"title"}});
      if (!line.empty()) out += "<li>" + escapeHTML(line) + "</li>";
    }
    out += "</ul></section>";
  }
  out += "</section><details class=\"darodirar__raw\"><summary>" + escapeHTML("Raw " + summary->label) +
         "</summary><pre><code>" + escapeHTML(summary->raw) + "</code></pre></details></div>";
  return {out, true};
}

std::optional<darodIrarSummary> parseDarodIrarSummary(std::string_view label, std::string_view raw) {
  std::string text(strings::TrimSpace(strings::ReplaceAll(raw, "\u00a0", " ")));
  if (text.empty()) return std::nullopt;
  auto sections = parseDarodIrarSections(text);
  if (sections.empty()) return std::nullopt;
  darodIrarSummary s;
  s.label = std::string(strings::TrimSpace(label));
  if (s.label.empty()) s.label = "DarodIrar";
  s.raw = text;
  size_t count = 0;
  bool haveGeneral = false;
  for (auto& sec : sections) {
    if (sec.fields.empty()) continue;
    count += sec.fields.size();
    if (sec.name == "general") {
      if (!haveGeneral) {
        haveGeneral = true;
        s.fileName = stripDarodIrarPath(
            firstDarodIrarValue(sec.fields, {"complete name", "completename", "file name", "filename"}));
        s.generalFields = sec.fields;
      }
    } else if (sec.name == "video") {
      s.videoSections.push_back(sec.fields);
    } else if (sec.name == "audio") {
      s.audioSections.push_back(sec.fields);
    } else if (sec.name == "text") {
      s.textSections.push_back(sec.fields);
    }
  }
  if (count < 2) return std::nullopt;
  return s;
}

std::vector<darodIrarSection> parseDarodIrarSections(std::string_view raw) {
  std::vector<darodIrarSection> out;
  std::string text = strings::ReplaceAll(raw, "\r\n", "\n");
  for (const auto& rawLine : strings::Split(text, "\n")) {
    std::string_view line = strings::TrimSpace(strings::TrimSuffix(rawLine, "\r"));
    if (line.empty()) continue;
    auto header = sectionHeaderPattern().FindStringSubmatch(line);
    if (!header.empty()) {
      out.push_back({strings::ToLower(header[1]), {}});
      continue;
    }
    if (out.empty()) continue;
    auto cut = strings::Cut(line, ":");
    if (!cut.found) continue;
    std::string key = normalizeDarodIrarKey(cut.before);
    std::string value(strings::TrimSpace(cut.after));
    if (!key.empty() && !value.empty()) out.back().fields[key] = value;
  }
  return out;
}

std::string normalizeDarodIrarKey(std::string_view key) {
  std::string k = strings::ReplaceAll(strings::ToLower(strings::TrimSpace(key)), "_", " ");
  return whiteRunPattern().ReplaceAllLiteralString(k, " ");
}

std::string firstDarodIrarValue(const darodIrarFields& fields, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = fields.find(normalizeDarodIrarKey(key));
    if (it == fields.end()) continue;
    std::string_view v = strings::TrimSpace(it->second);
    if (!v.empty()) return std::string(v);
  }
  return "";
}

std::string stripDarodIrarPath(std::string_view path) {
  std::string_view p = strings::TrimSpace(path);
  if (p.empty()) return "";
  auto pieces = pathSeparatorPattern().Split(p, -1);
  std::string_view last = strings::TrimSpace(pieces.empty() ? std::string_view() : std::string_view(pieces.back()));
  if (last.empty()) return std::string(p);
  return std::string(last);
}

std::string darodIrarVideoFormat(const darodIrarFields& f) {
  std::string format = firstDarodIrarValue(f, {"format"});
  std::string depth = firstDarodIrarValue(f, {"bit depth", "bitdepth"});
  if (!format.empty() && !depth.empty()) return format + " (" + depth + ")";
  return !format.empty() ? format : depth;
}

std::string darodIrarResolution(const darodIrarFields& f) {
  std::string w = firstDarodIrarValue(f, {"width"});
  std::string h = firstDarodIrarValue(f, {"height"});
  if (w.empty() || h.empty()) return "";
  return w + " x " + h;
}

std::string darodIrarFrameRate(const darodIrarFields& f) {
  if (strings::EqualFold(firstDarodIrarValue(f, {"frame rate mode", "framerate mode"}), "Variable")) return "VFR";
  return firstDarodIrarValue(f, {"frame rate", "framerate", "original frame rate"});
}

std::string darodIrarHDR(const darodIrarFields& f) {
  std::string format = strings::ToLower(firstDarodIrarValue(f, {"hdr format", "hdr format commercial", "hdr_format"}));
  std::string transfer = strings::ToLower(firstDarodIrarValue(f, {"transfer characteristics"}));
  std::string primaries = strings::ToLower(firstDarodIrarValue(f, {"color primaries"}));
  std::vector<std::string> list;
  if (strings::Contains(format, "hdr10+") || strings::Contains(format, "smpte st 2094 app 4")) {
    list.push_back("HDR10+");
  } else if (strings::Contains(format, "hdr10")) {
    list.push_back("HDR10");
  }
  if (strings::Contains(format, "dvhe.05")) {
    list.push_back("Dolby Vision Profile 5");
  } else if (strings::Contains(format, "dvhe.07")) {
    list.push_back("Dolby Vision Profile 7");
  } else if (strings::Contains(format, "dvhe.08")) {
    list.push_back("Dolby Vision Profile 8");
  }
  if (list.empty()) {
    if (strings::Contains(transfer, "hlg")) {
      list.push_back("HLG");
    } else if (strings::Contains(transfer, "pq") && strings::Contains(primaries, "bt.2020")) {
      list.push_back("PQ10");
    } else if (strings::Contains(transfer, "bt.2020")) {
      list.push_back("WCG");
    } else if (strings::Contains(transfer, "bt.709")) {
      list.push_back("SDR");
    }
  }
  return strings::Join(list, ", ");
}

}  // namespace pomex::services::description

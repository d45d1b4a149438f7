/*
 * Builds the JSON report in two stages. buildJSONPayload first gathers ordered lists of keys and
 * values, where structuredFieldsToJSON turns nested values into finished JSON text marked raw. The
 * render functions then work from the inside out: each returns a complete piece of JSON that its
 * caller embeds as a raw value or an array element. Fields and tracks keep the order of the
 * projection throughout. Commas and line breaks are placed by hand, so moving one changes the
 * layout of the output.
 */
#include "darodirar/analyser/report/json_writer.h"

#include <algorithm>
#include <set>

#include "base/strings.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

namespace {

// Members that share the opening line of a track.
constexpr size_t kTrackHead = 2;
constexpr size_t kTrackHeadWithTypeOrder = 3;

// A Menu's "extra" object names its chapters by start time, and chapters may share one. A JSON
// reader keeps one member per key, so a repeated key is written with "_1", "_2", ... after it
// (the first keeps its key); the stored members stay as they are for the other forms.
structuredNode withDistinctKeys(structuredNode object) {
  // The original keys are all reserved before the first rename, so a new key cannot collide with
  // one that comes later: "a", "a", "a_1" becomes "a", "a_2", "a_1".
  std::set<std::string> taken;
  for (const structuredMember& m : object.Object) taken.insert(m.Key);
  std::set<std::string> written;
  for (structuredMember& m : object.Object) {
    if (written.insert(m.Key).second) continue;
    std::string key;
    // The key.empty() test forces the first pass. Numbering restarts at 1 for each repeat and
    // steps over suffixes already in taken.
    for (int n = 1; key.empty() || taken.contains(key); ++n) key = m.Key + "_" + std::to_string(n);
    taken.insert(key);
    written.insert(key);
    m.Key = std::move(key);
  }
  return object;
}

}  // namespace

// An empty version also counts as "dev"; "1.2" becomes "v1.2".
std::string libraryVersionText(std::string_view version) {
  if (version.empty() || version == "dev") return "dev";
  if (strings::HasPrefix(version, "v")) return std::string(version);
  return "v" + std::string(version);
}

// Appends one member and no comma, which is left to the caller. A raw value is copied unchanged,
// so it must already be complete JSON; an empty one would leave the key without a value.
void writeJSONField(std::string& buffer, std::string_view key, std::string_view value, bool raw) {
  appendJSONString(buffer, key);
  buffer += ':';
  if (raw) {
    buffer += value;
  } else {
    appendJSONString(buffer, value);
  }
}

std::vector<jsonKV> structuredFieldsToJSON(const std::vector<structuredField>& fields) {
  std::vector<jsonKV> out;
  out.reserve(fields.size());
  // Found by a scan of the whole list before the main loop, so the position of "@type" does not
  // matter.
  const bool menu = std::any_of(fields.begin(), fields.end(),
                                [](const structuredField& f) { return f.Key == "@type" && f.Value.Text == "Menu"; });
  for (const auto& field : fields) {
    if (field.Value.Kind == structuredNodeString) {
      // String nodes stay unescaped here, because writeJSONField escapes them later; escaping in
      // both places would double the backslashes.
      out.push_back({field.Key, field.Value.Text, false});
    } else if (menu && field.Key == "extra" && field.Value.Kind == structuredNodeObject) {
      out.push_back({field.Key, renderStructuredNode(withDistinctKeys(field.Value)), true});
    } else {
      out.push_back({field.Key, renderStructuredNode(field.Value), true});
    }
  }
  return out;
}

std::string renderJSONObject(const std::vector<jsonKV>& fields, bool line_breaks) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += line_breaks ? ",\n" : ",";
    writeJSONField(out, fields[i].Key, fields[i].Val, fields[i].Raw);
  }
  out += '}';
  return out;
}

std::string renderJSONArray(const std::vector<std::string>& elements, bool line_breaks) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += line_breaks ? ",\n" : ",";
    out += elements[i];
  }
  out += ']';
  return out;
}

std::string renderJSONTrack(const std::vector<jsonKV>& fields) {
  size_t head = kTrackHead;
  // The size test must come first, as it guards the reads of fields[1] and fields[2]. With
  // "@typeorder" second and "StreamOrder" or "ID" third, three members share the opening line and
  // the fourth starts a new one.
  if (fields.size() > 2 && fields[1].Key == "@typeorder" && (fields[2].Key == "StreamOrder" || fields[2].Key == "ID")) {
    head = kTrackHeadWithTypeOrder;
  }
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += i < head ? "," : ",\n";
    writeJSONField(out, fields[i].Key, fields[i].Val, fields[i].Raw);
  }
  out += '}';
  return out;
}

std::string renderJSONMediaObject(std::string_view ref, const std::vector<std::string>& tracks) {
  std::string out = "{";
  writeJSONField(out, "@ref", ref, false);
  out += ',';
  writeJSONField(out, "track", renderJSONArray(tracks, false), true);
  out += '}';
  return out;
}

std::string renderJSONMedia(std::string_view ref, const std::vector<jsonTrackOut>& tracks) {
  std::vector<std::string> rendered;
  rendered.reserve(tracks.size());
  for (const auto& track : tracks) rendered.push_back(renderJSONTrack(track.Fields));
  return renderJSONMediaObject(ref, rendered);
}

std::string renderJSONPayload(const std::vector<jsonKV>& creating_library, std::string_view ref,
                              const std::vector<jsonTrackOut>& tracks) {
  std::string out = "{\n";
  writeJSONField(out, "creatingLibrary", renderJSONObject(creating_library, false), true);
  out += ",\n";
  writeJSONField(out, "media", renderJSONMedia(ref, tracks), true);
  out += "\n}";
  return out;
}

// An empty list still gives a valid array, with only line breaks between its brackets.
std::string renderJSONPayloads(const std::vector<jsonPayloadOut>& payloads) {
  std::string out = "[\n";
  for (size_t i = 0; i < payloads.size(); ++i) {
    if (i > 0) out += ",\n";
    out += renderJSONPayload(payloads[i].CreatingLibrary, payloads[i].Media.Ref, payloads[i].Media.Tracks);
  }
  out += "\n]";
  return out;
}

jsonMediaOut buildProjectedJSONMedia(const Report& report) {
  structuredProjection projection = projectStructuredReportFor(structuredTargetJSON, report);
  jsonMediaOut media;
  media.Ref = mediaNameFromPath(projection.Ref);
  for (const auto& stream : projection.Streams) media.Tracks.push_back({structuredFieldsToJSON(stream.Fields)});
  return media;
}

jsonPayloadOut buildJSONPayload(const Report& report) {
  jsonPayloadOut payload;
  payload.CreatingLibrary = {
      {"name", std::string(libraryName), false},
      {"version", libraryVersionText(), false},
      {"url", std::string(libraryURL), false},
  };
  payload.Media = buildProjectedJSONMedia(report);
  return payload;
}

// Exactly one report gives a bare object; none or several give an array, so readers must accept
// both shapes.
std::string RenderJSON(const std::vector<Report>& reports) {
  if (reports.size() == 1) {
    jsonPayloadOut payload = buildJSONPayload(reports[0]);
    return renderJSONPayload(payload.CreatingLibrary, payload.Media.Ref, payload.Media.Tracks) + "\n";
  }
  std::vector<jsonPayloadOut> payloads;
  payloads.reserve(reports.size());
  for (const auto& report : reports) payloads.push_back(buildJSONPayload(report));
  return renderJSONPayloads(payloads) + "\n";
}

}  // namespace pomex::darodirar::analyser

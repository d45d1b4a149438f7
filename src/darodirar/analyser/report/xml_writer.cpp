/*
 * Writes the XML report as text, appending each piece to one string in document order. RenderXML
 * writes the frame and asks for an XML projection of each report; media, track and field writers
 * then descend through it. Element names go through xmlFieldName and values through xmlEscape, so
 * a new writer must use both to keep the document well-formed. Only the extra field unfolds into
 * nested elements; any other field is written as a single text element, whatever its node kind.
 */
#include "darodirar/analyser/report/xml_writer.h"

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/json_writer.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr std::string_view kXSINamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Surrogates, U+FFFE, U+FFFF and control characters other than tab, line feed and carriage return
// fall outside these ranges.
bool isXMLChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

bool isASCIIAlnum(char32_t r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9'); }

}  // namespace

// Works on decoded characters, not bytes, so a two-byte letter becomes one underscore.
// "Bits/(Pixel*Frame)" gives "Bits_Pixel_Frame": the slash and the star turn into underscores and
// the parentheses vanish.
std::string xmlFieldName(std::string_view key) {
  std::string name;
  name.reserve(key.size());
  while (!key.empty()) {
    const strings::DecodedRune d = strings::DecodeRune(key);
    key.remove_prefix(static_cast<size_t>(d.size));
    if (d.rune == '(' || d.rune == ')') continue;
    if (isASCIIAlnum(d.rune)) {
      name.push_back(static_cast<char>(d.rune));
    } else {
      name.push_back('_');
    }
  }
  // This test has to come first, since the digit check reads name[0]. "()" ends here, while "(1)"
  // loses its parentheses and goes on to become "_1".
  if (name.empty()) return "Field";
  // An XML name may not begin with a digit.
  if (name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
  return name;
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const strings::DecodedRune d = strings::DecodeRune(text);
    const std::string_view bytes = text.substr(0, static_cast<size_t>(d.size));
    text.remove_prefix(static_cast<size_t>(d.size));
    // An invalid byte decodes as U+FFFD of width 1; a genuine U+FFFD is three bytes.
    if (d.rune == strings::kRuneError && d.size == 1) {
      strings::AppendRune(out, strings::kRuneError);
      continue;
    }
    if (!isXMLChar(d.rune)) {
      strings::AppendRune(out, strings::kRuneError);
      continue;
    }
    switch (d.rune) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.append(bytes);
    }
  }
  return out;
}

void renderXMLField(std::string& out, std::string_view key, std::string_view text) {
  const std::string name = xmlFieldName(key);
  out += Sprintf("<%s>%s</%s>\n", name, xmlEscape(text), name);
}

void renderStructuredXML(std::string& out, std::string_view key, const structuredNode& node) {
  const std::string name = xmlFieldName(key);
  switch (node.Kind) {
    case structuredNodeObject:
      out += Sprintf("<%s>\n", name);
      for (const structuredMember& member : node.Object) renderStructuredXML(out, member.Key, member.Value);
      out += Sprintf("</%s>\n", name);
      return;
    case structuredNodeArray:
      out += Sprintf("<%s>\n", name);
      // Array elements get no element of their own. Members of object elements are written
      // straight inside the array's element, and scalar texts are run together without a
      // separator, so ["x", "y"] yields xy.
      for (const structuredNode& element : node.Array) {
        if (element.Kind == structuredNodeObject) {
          for (const structuredMember& member : element.Object) renderStructuredXML(out, member.Key, member.Value);
        } else if (element.Kind != structuredNodeArray) {
          out += xmlEscape(structuredNodeText(element));
        }
      }
      out += Sprintf("</%s>\n", name);
      return;
    case structuredNodeString:
    case structuredNodeNumber:
    case structuredNodeBool:
    case structuredNodeNull:
    case structuredNodeRaw:
      out += Sprintf("<%s>%s</%s>\n", name, xmlEscape(structuredNodeText(node)), name);
      return;
    default:
      return;
  }
}

// An extra that is not an object, arrays included, is written as the text of its node in one
// element.
void renderXMLStructuredExtra(std::string& out, const structuredNode& value) {
  if (value.Kind != structuredNodeObject) {
    renderXMLField(out, "extra", structuredNodeText(value));
    return;
  }
  out += "<extra>\n";
  for (const structuredMember& member : value.Object) renderStructuredXML(out, member.Key, member.Value);
  out += "</extra>\n";
}

void renderXMLStructuredTrack(std::string& out, const structuredStream& stream) {
  out += Sprintf("<track type=\"%s\"", xmlEscape(stream.Kind));
  // A TypeOrder of 0 means the attribute is left out.
  if (stream.TypeOrder > 0) out += Sprintf(" typeorder=\"%d\"", stream.TypeOrder);
  out += ">\n";
  for (const structuredField& field : stream.Fields) {
    // The type is already an attribute of the track. Other keys starting with @ are kept, so
    // "@typeorder" also appears as the element _typeorder.
    if (field.Key == "@type") continue;
    if (field.Key == "extra") {
      renderXMLStructuredExtra(out, field.Value);
      continue;
    }
    // An object or array outside extra is not unfolded; its JSON text is escaped and written as
    // the value.
    renderXMLField(out, field.Key, structuredNodeText(field.Value));
  }
  out += "</track>\n";
}

void renderXMLMedia(std::string& out, const structuredProjection& projection) {
  out += "<media";
  if (!projection.Ref.empty()) out += Sprintf(" ref=\"%s\"", xmlEscape(projection.Ref));
  out += ">\n";
  for (const structuredStream& stream : projection.Streams) renderXMLStructuredTrack(out, stream);
  out += "</media>\n";
}

std::string RenderXML(const std::vector<Report>& reports) {
  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<DarodIrar\n";
  out += Sprintf("    xmlns=\"%s\"\n", darodirarXMLNamespace);
  out += Sprintf("    xmlns:xsi=\"%s\"\n", kXSINamespace);
  out += Sprintf("    xsi:schemaLocation=\"%s %s/%s\"\n", darodirarXMLNamespace, darodirarXMLNamespace,
                 darodirarXMLSchemaFile);
  out += Sprintf("    version=\"%s\">\n", darodirarXMLVersion);
  out += Sprintf("<creatingLibrary version=\"%s\" url=\"%s\">%s</creatingLibrary>\n", libraryVersionText(), libraryURL,
                 libraryName);
  // The library element precedes this loop, so it appears once however many reports there are, and
  // with none the frame is still complete.
  for (const Report& report : reports) {
    renderXMLMedia(out, projectStructuredReportFor(structuredTargetXML, report));
  }
  out += "</DarodIrar>\n";
  return out;
}

}  // namespace pomex::darodirar::analyser

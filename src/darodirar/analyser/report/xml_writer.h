// The DarodIrar XML 2.0 report: written piece by piece in a fixed layout from the XML structured
// projection of each report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"
#include "darodirar/analyser/report/structured_node.h"
#include "darodirar/analyser/report/structured_projection.h"

namespace pomex::darodirar::analyser {

// Target namespace of the DarodIrar XML 2.0 schema; the schema file sits below it.
inline constexpr std::string_view darodirarXMLNamespace = "https://github.com/pomex/corvinel/darodirar";
inline constexpr std::string_view darodirarXMLSchemaFile = "darodirar_2_0.xsd";
inline constexpr std::string_view darodirarXMLVersion = "2.0";

std::string RenderXML(const std::vector<Report>& reports);

void renderXMLMedia(std::string& out, const structuredProjection& projection);
void renderXMLStructuredTrack(std::string& out, const structuredStream& stream);
void renderXMLField(std::string& out, std::string_view key, std::string_view text);
void renderXMLStructuredExtra(std::string& out, const structuredNode& value);
void renderStructuredXML(std::string& out, std::string_view key, const structuredNode& node);

// An element name from a field key: letters and digits stay, parentheses go, anything else is
// "_"; "Field" when nothing is left, and a leading "_" before a leading digit.
std::string xmlFieldName(std::string_view key);
// Text and attribute values: characters outside XML 1.0 (and invalid UTF-8) as U+FFFD, then the
// five predefined entities.
std::string xmlEscape(std::string_view text);

}  // namespace pomex::darodirar::analyser

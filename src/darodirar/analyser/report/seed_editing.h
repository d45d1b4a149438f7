// Reading and editing a finished stream's canonical seed: corrections after the snapshot by the
// driver and the parsers. Only the seed changes; refreshCanonicalCompatibilitySnapshot brings
// the public view in line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// With a tree row and then a plain row under one key, the plain row's text comes back; a missing
// key gives nullopt.
std::optional<std::string> canonicalSeedValue(const Stream& stream, std::string_view key);
std::optional<std::string> canonicalSeedTextValue(const Stream& stream, std::string_view label);
// The value as JSON and XML print it: an Audio Duration stored as 5005 reads as 5.005.
std::optional<std::string> projectedCanonicalSeedValue(const Stream& stream, std::string_view key);
std::optional<std::string> canonicalSeedJSONOnlyValue(const Stream& stream, std::string_view key);

// Changes every structured row that matches key and adds one if none does. Empty label and display
// leave a JSON-only row hidden from XML; giving both makes it visible there.
void replaceCanonicalSeedFill(Stream* stream, std::string_view key, std::string_view value, std::string_view label,
                              std::string_view display);
// The stored value stays 5005; projection only fixes the decimals, so "5.0" sets one and "5" none.
void replaceCanonicalSeedProjection(Stream* stream, std::string_view key, std::string_view value,
                                    std::string_view projection, std::string_view label, std::string_view display);
void replaceCanonicalSeedText(Stream* stream, std::string_view label, std::string_view value);
void replaceCanonicalSeedJSONOnly(Stream* stream, std::string_view key, std::string_view value);
// Adds nothing when key has no row.
void overrideCanonicalSeedStructured(Stream* stream, std::string_view key, std::string_view value);
// If none of labels is present the line goes to the end. An existing line with this label is
// moved, not doubled.
void insertCanonicalSeedTextBefore(Stream* stream, std::string_view label, std::string_view value,
                                   const std::vector<std::string>& labels);
void clearCanonicalSeedField(Stream* stream, std::string_view key, std::string_view label);
void appendCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                      const std::vector<structuredMember>& members);
void prependCanonicalSeedObjectMembers(Stream* stream, std::string_view key,
                                       const std::vector<structuredMember>& members);
void insertCanonicalSeedObjectMembersBefore(Stream* stream, std::string_view key, std::string_view member_key,
                                            const std::vector<structuredMember>& members);
// Changes members already in the object; unknown names are ignored.
void replaceCanonicalSeedObjectValues(Stream* stream, std::string_view key,
                                      const std::map<std::string, std::string>& values);
// Removing the last member removes the row too.
void removeCanonicalSeedObjectMember(Stream* stream, std::string_view key, std::string_view member_key);

}  // namespace pomex::darodirar::analyser

/*
 * Keeps headers as a flat vector of name and value pairs in insertion order and finds them by
 * linear scan, with HeaderNameEqual as the one test of whether two names match. Lookups hand back
 * copies, so a result stays valid after the list changes.
 */
#include "httpclient/headers.h"

#include <algorithm>
#include <cctype>

namespace pomex::httpclient {

bool HeaderNameEqual(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads a.size() characters from b
  // without checking where b ends.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void Headers::Add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::Set(std::string name, std::string value) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return HeaderNameEqual(e.first, name); });
  if (it == entries_.end()) {
    entries_.emplace_back(std::move(name), std::move(value));
    return;
  }
  it->second = std::move(value);
  auto first = it - entries_.begin();
  // name is still intact here, as only the branch above moves from it. With entries x, A, X and a
  // Set of "x", first is 0, the scan starts at 1 and drops X, leaving x, A.
  auto tail = std::remove_if(entries_.begin() + first + 1, entries_.end(),
                             [&](const Entry& e) { return HeaderNameEqual(e.first, name); });
  entries_.erase(tail, entries_.end());
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return HeaderNameEqual(e.first, name); });
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& e : entries_) {
    if (HeaderNameEqual(e.first, name)) return e.second;
  }
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (HeaderNameEqual(e.first, name)) out.push_back(e.second);
  }
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return HeaderNameEqual(e.first, name); });
}

}  // namespace pomex::httpclient

// Settings documents that are not well-formed, for the tests of everything that reads settings
// from a file: each with the file name it is written under and the start of its refusal after
// the name. Every one holds kBrokenSettingsCanary in its broken part, which no refusal may carry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pomex::testing {

inline constexpr std::string_view kBrokenSettingsCanary = "zqcanary9103";

struct BrokenSettingsDocument {
  std::string file;
  std::string text;
  // "yaml: line …" or "json: line …, column …:", as the reader says it after the file's name.
  std::string refusal;
};

inline std::vector<BrokenSettingsDocument> BrokenSettingsDocuments() {
  const std::string c(kBrokenSettingsCanary);
  return {
      {"broken.yaml", "main_settings:\n  tmdb_api: \"" + c + "\n  screens: [1, 2\n: : :\n",
       "yaml: line 5, column 1: found unexpected end of stream while scanning a quoted scalar begun at line 2, column 13"},
      {"list.yml", "screenshot_handling:\n  screens: [1, 2\nmain_settings:\n  tmdb_api: " + c + "\n",
       "yaml: line 3, column 14: did not find expected ',' or ']' while parsing a flow sequence begun at line 2, column 12"},
      {"indent.yaml", "main_settings:\n  tmdb_api: " + c + "\n bad: b\n",
       "yaml: line 3, column 2: did not find expected key while parsing a block mapping begun at line 1, column 1"},
      {"tab.yaml", "main_settings:\n\ttmdb_api: " + c + "\n",
       "yaml: line 2, column 1: found character that cannot start any token"},
      // Nesting the tree reader would recurse through for minutes, refused at the level past
      // the bound (the top mapping and main_settings are the first two).
      {"deep.yaml", "main_settings:\n  screens: " + std::string(100'000, '[') + c + "\n",
       "yaml: line 2, column 74: nesting deeper than 64 levels"},
      {"second.yaml", "main_settings:\n  tmdb_api: a\n---\nmain_settings:\n  tmdb_api: " + c + "\n",
       "yaml: line 3, column 1: found a second document; a file holds one"},
      {"lone-cr.yaml", "main_settings:\r  tmdb_api: " + c + "\r bad: b\r",
       "yaml: line 3, column 2: did not find expected key while parsing a block mapping begun at line 1, column 1"},
      {"cut.json", "{\"MainSettings\": {\"TMDBAPI\": \"" + c, "json: line 1, column 43: "},
      {"comma.json", "{\n  \"MainSettings\": {\n    \"TMDBAPI\": \"" + c + "\",\n  }\n}\n", "json: line 4, column 3: "},
      {"newline.json", "{\"MainSettings\": {\"TMDBAPI\": \"" + c + "\n\"}}", "json: line 1, column 43: "},
  };
}

}  // namespace pomex::testing

/*
 * Fetches tracker pages and makes their HTML searchable. PageGet sends a request with cookies such
 * as PageSiteCookies loads, and ParsePage copies Gumbo's tree into PageNode objects that no longer
 * depend on the parser. The find and text functions walk that copy in document order, each with
 * its own stack instead of recursion. Nodes belong to their parents, so a pointer from a find
 * function is good only while the tree lives. The remaining helpers work out site addresses,
 * hosts, links and sizes.
 */
#include "dupechecking/azfamily_dom.h"

#include <gumbo.h>

#include "base/strings.h"

namespace pomex::dupechecking {
namespace {

// Iterative so a deeply nested hostile page cannot exhaust the stack.
std::unique_ptr<PageNode> copyTree(const GumboNode* root) {
  auto top = std::make_unique<PageNode>();
  // Pairs a Gumbo node with the copy still to be filled from it.
  std::vector<std::pair<const GumboNode*, PageNode*>> stack{{root, top.get()}};
  while (!stack.empty()) {
    auto [g, p] = stack.back();
    stack.pop_back();
    const GumboVector* kids = nullptr;
    if (g->type == GUMBO_NODE_DOCUMENT) {
      kids = &g->v.document.children;
    } else if (g->type == GUMBO_NODE_ELEMENT || g->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& e = g->v.element;
      // Gumbo has no name for a tag it does not know, so the name is cut from the source text. The
      // call changes the piece it is given, hence the local copy.
      if (e.tag == GUMBO_TAG_UNKNOWN) {
        GumboStringPiece name = e.original_tag;
        gumbo_tag_from_original_text(&name);
        p->tag = strings::ToLower(std::string_view(name.data, name.length));
      } else {
        p->tag = gumbo_normalized_tagname(e.tag);
      }
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        p->attrs.emplace_back(strings::ToLower(a->name), a->value);
      }
      kids = &e.children;
    } else if (g->type == GUMBO_NODE_TEXT || g->type == GUMBO_NODE_WHITESPACE || g->type == GUMBO_NODE_CDATA) {
      p->is_text = true;
      p->text = g->v.text.text;
    }
    if (kids == nullptr) continue;
    std::vector<std::pair<const GumboNode*, PageNode*>> pending;
    for (unsigned i = 0; i < kids->length; ++i) {
      const auto* k = static_cast<const GumboNode*>(kids->data[i]);
      // Comments are left out, so their text cannot turn up in PageText.
      if (k->type == GUMBO_NODE_COMMENT) continue;
      // The empty child is attached in source order now and filled when popped. Its address stays
      // valid while the vector grows because the node itself is on the heap.
      p->children.push_back(std::make_unique<PageNode>());
      pending.emplace_back(k, p->children.back().get());
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) stack.push_back(*it);
  }
  return top;
}

}  // namespace

std::unique_ptr<PageNode> ParsePage(std::string_view html) {
  GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  if (out == nullptr) return nullptr;
  auto tree = out->document != nullptr ? copyTree(out->document) : nullptr;
  // The copy has to be finished by now, as this frees the nodes and strings it was read from.
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return tree;
}

// Tells a missing attribute from an empty one, which PageAttr cannot. When it returns false, the
// output string is left alone.
bool PageRawAttr(const PageNode* n, std::string_view name, std::string* out) {
  if (n == nullptr) return false;
  for (const auto& [k, v] : n->attrs) {
    if (strings::EqualFold(k, name)) {
      *out = v;
      return true;
    }
  }
  return false;
}

std::string PageAttr(const PageNode* n, std::string_view name) {
  std::string v;
  if (!PageRawAttr(n, name, &v)) return "";
  return std::string(strings::TrimSpace(v));
}

// Joins the text pieces with nothing between them and without trimming: two neighbouring cells "a"
// and "b" give "ab".
std::string PageText(const PageNode* n) {
  std::string out;
  if (n == nullptr) return out;
  std::vector<const PageNode*> stack{n};
  while (!stack.empty()) {
    const PageNode* c = stack.back();
    stack.pop_back();
    if (c->is_text) {
      out += c->text;
      continue;
    }
    // Pushed last to first, so the first child is popped next and the text keeps its order.
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

// Compares whole class names without regard to case: "btn" does not match "btn-primary".
bool PageHasClass(const PageNode* n, std::string_view cls) {
  std::string want = strings::ToLower(strings::TrimSpace(cls));
  for (const auto& tok : strings::Fields(PageAttr(n, "class"))) {
    if (strings::ToLower(tok) == want) return true;
  }
  return false;
}

// The comparison is exact and copyTree stores tags in lower case, so the tag must be given in
// lower case.
bool PageIsTag(const PageNode* n, std::string_view tag) { return n != nullptr && !n->is_text && n->tag == tag; }

// The root itself is tested too, and the children of a match are still searched, so nested matches
// are all returned.
std::vector<const PageNode*> PageFindAll(const PageNode* root, const PageTest& test) {
  std::vector<const PageNode*> out;
  if (root == nullptr) return out;
  std::vector<const PageNode*> stack{root};
  while (!stack.empty()) {
    const PageNode* c = stack.back();
    stack.pop_back();
    if (test(*c)) out.push_back(c);
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

// The same walk as PageFindAll, stopped at the first match; null when there is none.
const PageNode* PageFindFirst(const PageNode* root, const PageTest& test) {
  if (root == nullptr) return nullptr;
  std::vector<const PageNode*> stack{root};
  while (!stack.empty()) {
    const PageNode* c = stack.back();
    stack.pop_back();
    if (test(*c)) return c;
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

}  // namespace pomex::dupechecking

#include <cmath>

#include "base/format.h"
#include "base/regex.h"
#include "cookies/store.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/impl/commonhttp/sites.h"
#include "web/url.h"

namespace pomex::dupechecking {

// The loader keeps its own copy of the path and so does not depend on the caller's string.
PageCookieLoader StoredCookieLoader(std::string dbPath) {
  return [dbPath = std::move(dbPath)](const Context& ctx, const std::string& tracker, const std::string& host) {
    return cookies::LoadTrackerHTTPCookies(&ctx, dbPath, tracker, host);
  };
}

Result<PageReply> PageGet(const Context& ctx, const httpclient::Client& http, const std::string& url,
                          const PagePairs& query, const std::vector<web::Cookie>& cookies, const PagePairs& headers) {
  std::string target = url;
  // A non-empty query replaces the one already in the address. The stable sort orders it by name
  // while repeated names keep the order they were given in.
  if (!query.empty()) {
    PagePairs sorted = query;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto q = target.find('?');
    if (q != std::string::npos) target.resize(q);
    target += "?" + web::EncodeQuery(sorted);
  }
  auto req = httpclient::Request::Get(target);
  req.headers.Set("User-Agent", "pomex");
  for (const auto& [k, v] : headers) req.headers.Set(k, v);
  trackers::impl::commonhttp::ApplyCookies(req, cookies);
  req.max_body_bytes = kMaxSearchReplyBytes;
  auto resp = http.Do(ctx, req);
  if (!resp) return std::unexpected(resp.error());
  // A page cut short would still parse and merely show fewer results, so it is refused. The status
  // is not judged here; it goes back in the reply.
  if (resp->body_truncated) return std::unexpected(Errorf("reply larger than %d bytes", kMaxSearchReplyBytes));
  return PageReply{resp->status, resp->url, std::move(resp->body)};
}

std::optional<config::TrackerConfig> PageTrackerCfg(const config::Config& cfg, std::string_view tracker) {
  std::string id = strings::ToUpper(strings::TrimSpace(tracker));
  if (id.empty()) return std::nullopt;
  const auto& m = cfg.Trackers.Trackers;
  if (auto it = m.find(id); it != m.end()) return it->second;
  // Finds keys that the configuration spells in another letter case, after the direct lookup with
  // the upper-case id has missed.
  for (const auto& [k, v] : m) {
    if (strings::EqualFold(k, id)) return v;
  }
  return std::nullopt;
}

std::string PageSiteBase(const config::Config& cfg, std::string_view tracker) {
  auto tc = PageTrackerCfg(cfg, tracker);
  return trackers::impl::commonhttp::BaseURL(tracker, tc ? tc->URL : "");
}

std::string PageHost(std::string_view base, std::string_view fallback) {
  auto u = web::ParseURL(strings::TrimSpace(base));
  if (!u || u->host.empty()) return std::string(strings::TrimSpace(fallback));
  return u->host;
}

// Full http and https links pass through and others are resolved against the base. If either part
// does not parse, they are joined with a single slash.
std::string PageAbsoluteURL(std::string_view base, std::string_view link) {
  std::string l(strings::TrimSpace(link));
  if (l.empty()) return "";
  if (strings::HasPrefix(l, "http://") || strings::HasPrefix(l, "https://")) return l;
  std::string b(strings::TrimSpace(base));
  auto bu = web::ParseURL(b);
  auto lu = web::ParseURL(l);
  if (bu && lu) return web::ResolveReference(*bu, *lu).String();
  return std::string(strings::TrimRight(b, "/")) + "/" + std::string(strings::TrimLeft(l, "/"));
}

// Reads the first number with a unit: "1.5 GB" gives 1500000000 and "1.5 GiB" gives 1610612736. A
// number too large for a double makes stod throw, which ends as no size.
std::optional<int64_t> PageSizeBytes(std::string_view text) {
  static const Regexp re = Regexp::MustCompile(R"((?i)(\d+(?:\.\d+)?)\s*([kmgt]?i?b))");
  auto m = re.FindStringSubmatch(strings::TrimSpace(text));
  if (m.empty()) return std::nullopt;
  double n = 0;
  try {
    n = std::stod(m[1]);
  } catch (...) {
    return std::nullopt;
  }
  static const std::map<std::string, double> units = {
      {"b", 1},          {"kb", 1e3},         {"mb", 1e6},           {"gb", 1e9},           {"tb", 1e12},
      {"kib", 1024.0},   {"mib", 1048576.0},  {"gib", 1073741824.0}, {"tib", 1099511627776.0}};
  auto it = units.find(strings::ToLower(strings::TrimSpace(m[2])));
  double mult = it == units.end() ? 1 : it->second;
  return static_cast<int64_t>(std::round(n * mult));
}

// The text is kept even when no size can be read from it; SizeKnown is set only with a byte count.
void PageAddSize(api::DupeEntry& e, std::string_view text) {
  std::string t(strings::TrimSpace(text));
  if (t.empty()) return;
  e.SizeText = t;
  if (auto b = PageSizeBytes(t)) {
    e.SizeBytes = *b;
    e.SizeKnown = true;
  }
}

Result<std::vector<web::Cookie>> PageSiteCookies(const Context& ctx, const PageSiteEnv& env, std::string_view tracker,
                                                 std::string_view base) {
  if (!env.cookies) return std::unexpected(Errorf("dupechecking: load tracker cookies: %s", "no cookie store"));
  // The host comes from the given base, or else from the tracker's default address.
  std::string host = PageHost(base, PageHost(trackers::impl::commonhttp::BaseURL(tracker, ""), ""));
  auto c = env.cookies(ctx, std::string(tracker), host);
  if (!c) return std::unexpected(Errorf("dupechecking: load tracker cookies: %w", c.error()));
  return c;
}

// Pads to seven digits: 12345 becomes "tt0012345", while an eight-digit id keeps all its digits.
std::string PageIMDbText(int64_t id) { return id == 0 ? "" : Sprintf("tt%07d", id); }

std::vector<std::string> PageSkip(std::string_view reason) {
  return {"skip: " + std::string(strings::TrimSpace(reason))};
}

}  // namespace pomex::dupechecking

/*
 * Turns a reference and a base into one URL, and tells whether one URL lies below another.
 * resolveURL builds the new address as text and parses it again, so text that does not parse gives
 * std::nullopt. References that take their authority from the base go through assemble, which
 * cleans the path with removeDotSegments. urlLiesWithin compares the decoded paths from
 * normalisedPath, which end in the same cleaning.
 */
#include "platform/web/URLResolution.h"

#include <string>
#include <vector>

#include "platform/core/AsciiCase.h"

namespace platform {

namespace {

// "." or ".." (`dots` of them), each dot plain or escaped as "%2E": an
// escaped dot is the same character (RFC 3986, section 6.2.2.2).
bool isDotSegment(std::string_view segment, int dots) {
  for (int i = 0; i < dots; ++i) {
    if (segment.substr(0, 1) == ".") {
      segment.remove_prefix(1);
    } else if (segment.size() >= 3 && asciiEqualIgnoringCase(segment.substr(0, 3), "%2e")) {
      segment.remove_prefix(3);
    } else {
      return false;
    }
  }
  // Text left over makes the segment an ordinary name: "..a" leaves "a" and is no step to the
  // parent.
  return segment.empty();
}

// Walks the segments with `out` as a stack: "/a/./b/../c" pushes a and b, drops b at "..", then
// pushes c, giving "/a/c". Empty segments are kept, so "/a//b" stays as it is.
std::string removeDotSegments(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  if (absolute) path.remove_prefix(1);
  std::vector<std::string_view> out;
  bool endsInFolder = false;
  while (true) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view segment = path.substr(0, end);
    const bool last = end == path.size();
    endsInFolder = false;
    if (isDotSegment(segment, 2)) {
      // At the top there is nothing to drop, so "/../a" gives "/a".
      if (!out.empty()) out.pop_back();
      endsInFolder = true;
    } else if (isDotSegment(segment, 1)) {
      endsInFolder = true;
    } else {
      out.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(end + 1);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) result += '/';
    result += out[i];
  }
  // A final dot segment names a folder: "/a/b/.." gives "/a/". With nothing left, "/a/.." is
  // already "/", and another slash would make it "//".
  if (endsInFolder && !out.empty()) result += '/';
  return result;
}

std::string authorityOf(const URL& url) {
  std::string text;
  if (!url.host()) return text;
  text = "//";
  if (url.user()) text += *url.user() + "@";
  text += *url.host();
  if (url.port()) text += ":" + std::to_string(*url.port());
  return text;
}

// The base must have a scheme, which resolveURL checks before it calls this.
std::string assemble(const URL& base, std::string_view path, std::string_view rest) {
  return *base.scheme() + ":" + authorityOf(base) + removeDotSegments(path) + std::string(rest);
}

// The query and fragment part of a reference ("?a#b"), and the path before it.
std::pair<std::string_view, std::string_view> splitPath(std::string_view reference) {
  const std::size_t cut = reference.find_first_of("?#");
  if (cut == std::string_view::npos) return {reference, {}};
  return {reference.substr(0, cut), reference.substr(cut)};
}

}  // namespace

std::optional<URL> resolveURL(std::string_view reference, const std::optional<URL>& base) {
  if (const auto absolute = URL::fromString(reference); absolute && absolute->scheme()) {
    std::string rest;
    if (absolute->query()) rest += "?" + *absolute->query();
    if (absolute->fragment()) rest += "#" + *absolute->fragment();
    return URL::fromString(*absolute->scheme() + ":" + authorityOf(*absolute) +
                           removeDotSegments(absolute->encodedPath()) + rest);
  }
  if (!base || !base->scheme()) return std::nullopt;
  if (reference.substr(0, 2) == "//")
    return URL::fromString(*base->scheme() + ":" + std::string(reference));
  const auto [path, rest] = splitPath(reference);
  if (path.empty()) {
    std::string tail(rest);
    // A lone fragment stays in the same document, so "#x" keeps the base's query, while "?q"
    // replaces it.
    if (!tail.empty() && tail.front() == '#' && base->query()) tail = "?" + *base->query() + tail;
    return URL::fromString(assemble(*base, base->encodedPath(), tail));
  }
  if (path.front() == '/') return URL::fromString(assemble(*base, path, rest));
  std::string merged = base->encodedPath();
  // Only the base's folder is kept: "/a/b.html" with "c.png" becomes "/a/c.png".
  merged.erase(merged.rfind('/') == std::string::npos ? 0 : merged.rfind('/') + 1);
  // Without this slash, host "h" and path "x" would run together as "hx".
  if (merged.empty() && base->host()) merged = "/";
  merged += path;
  return URL::fromString(assemble(*base, merged, rest));
}

std::optional<std::string> normalisedPath(const URL& url) {
  std::optional<std::string> decoded =
      URL::removingPercentEscapes(url.encodedPath(), StringEncoding::UTF8);
  // A NUL would end the path early wherever the system reads it.
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  // Decoding comes first, so "/a%2F..%2Fb" becomes "/a/../b" and then "/b".
  return removeDotSegments(*decoded);
}

bool urlLiesWithin(const URL& url, const URL& folder) {
  if (!url.scheme() || !folder.scheme() ||
      !asciiEqualIgnoringCase(*url.scheme(), *folder.scheme()) ||
      authorityOf(url) != authorityOf(folder)) {
    return false;
  }
  // Compared as read: an escaped "/" or dot counts as one.
  const std::optional<std::string> innerPath = normalisedPath(url);
  const std::optional<std::string> outerPath = normalisedPath(folder);
  if (!innerPath || !outerPath) return false;
  const std::string& inner = *innerPath;
  std::string outer = *outerPath;
  // The closing slash makes whole names match: "/pages-old" does not begin with "/pages/".
  if (outer.empty() || outer.back() != '/') outer += '/';
  // The folder itself may come without its slash: "/pages" against "/pages/" is 6 + 1 == 7
  // characters with the same start.
  if (inner.size() + 1 == outer.size() && outer.compare(0, inner.size(), inner) == 0) return true;
  return inner.compare(0, outer.size(), outer) == 0;
}

}  // namespace platform

/*
 * Rewrites finished SVG text by plain string search, without parsing the XML. Both document
 * functions return a changed copy and keep nothing between calls, so surface numbering starts
 * afresh for each document. svgForHtml passes its description through escapeXml before placing it
 * in an attribute.
 */
#include "plot/svg.h"

#include <map>

#include "plot/shown_text.h"

namespace vrfb::plot {

std::string renumberSurfaces(const std::string& svg) {
  std::string out;
  out.reserve(svg.size());
  std::map<std::string, int> numbers;
  const std::string key = "surface";
  std::size_t at = 0;
  for (std::size_t hit = svg.find(key); hit != std::string::npos; hit = svg.find(key, at)) {
    std::size_t end = hit + key.size();
    while (end < svg.size() && svg[end] >= '0' && svg[end] <= '9') ++end;
    // Digits count as a surface number only when a double quote or # stands right before the word,
    // so "surface12 and #surface12 match.
    const bool named = end > hit + key.size() && hit > 0 && (svg[hit - 1] == '"' || svg[hit - 1] == '#');
    out.append(svg, at, hit + key.size() - at);
    if (named) {
      // A number met again keeps its first replacement: 7, 9, 7 become 1, 2, 1.
      const auto [it, made] = numbers.try_emplace(svg.substr(hit + key.size(), end - hit - key.size()),
                                                  static_cast<int>(numbers.size()) + 1);
      (void)made;
      out += std::to_string(it->second);
      at = end;
    } else {
      at = hit + key.size();
    }
  }
  out.append(svg, at, std::string::npos);
  return out;
}

std::string escapeXml(const std::string& text) {
  const std::string shown = shownText(text);
  std::string out;
  out.reserve(shown.size());
  // Bytes suffice here: the five characters are ASCII and never occur inside a multi-byte UTF-8
  // character.
  for (char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svgForHtml(const std::string& svg, const std::string& idPrefix,
                       const std::string& description) {
  std::string s = svg;
  if (s.rfind("<?xml", 0) == 0) {
    const std::size_t end = s.find("?>");
    s.erase(0, end == std::string::npos ? 0 : s.find_first_not_of("\r\n", end + 2));
  }
  auto replaceAll = [&s](const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, since each replacement contains its own pattern
    // and would match again forever.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
  };
  replaceAll("id=\"", "id=\"" + idPrefix);
  replaceAll("href=\"#", "href=\"#" + idPrefix);
  replaceAll("url(#", "url(#" + idPrefix);
  // The root element: scale with the page, keep the proportions.
  const std::size_t root = s.find("<svg");
  if (root != std::string::npos) {
    // Inserted after the prefixing, so that a description containing url(# is left alone.
    s.insert(root + 4, " role=\"img\" aria-label=\"" + escapeXml(description) +
                           "\" style=\"max-width:100%;height:auto\"");
  }
  return s;
}

}  // namespace vrfb::plot

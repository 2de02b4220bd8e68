// Which changes to a page can only change how its boxes are painted, never where they
// lie: a script that switches a class and then reads geometry needs a new layout only
// when a rule that moves boxes names that class.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace kv::browser {

// Whether a CSS property only paints (colours, backgrounds, border colours, outlines,
// decoration, the cursor, opacity and the era's filter, visibility: a hidden box keeps its
// place): setting it moves no box.
bool PaintOnlyProperty(std::string_view css_name);

// The classes and ids named by the selectors of a page's rules that declare something
// other than paint-only properties.
class StyleReach {
 public:
  void Clear();
  // Takes the rules of one sheet (@media blocks' rules too).
  void AddSheet(std::string_view css);
  // Whether giving an element the class list `after` instead of `before` (class
  // attribute texts) can move boxes.
  bool ClassChangeMovesBoxes(std::string_view before, std::string_view after) const;
  // The same for its id.
  bool IdChangeMovesBoxes(std::string_view before, std::string_view after) const;
  // Whether some rule (paint-only ones too) matches on the style attribute, so a change of
  // an element's inline style can change which rules match it.
  bool MatchesStyleAttribute() const { return style_attribute_; }

 private:
  void AddBlock(std::string_view css, int depth);
  void AddRule(std::string_view selectors, std::string_view declarations);
  std::unordered_set<std::string> classes_;
  std::unordered_set<std::string> ids_;
  // A moving rule matches on the class or id attribute by an attribute selector: any
  // change of that attribute may move boxes.
  bool class_attribute_ = false;
  bool id_attribute_ = false;
  bool style_attribute_ = false;
};

}  // namespace kv::browser

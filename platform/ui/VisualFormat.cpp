// The visual format language of LayoutConstraint::constraintsWithVisualFormat:
//
//   format     := (("H" | "V") ":")? ("|" connection)? view (connection view)* (connection "|")?
//   view       := "[" name ("(" predicate ("," predicate)* ")")? "]"
//   connection := "" | "-" | "-" simple "-" | "-(" predicate ("," predicate)* ")-"
//   predicate  := ("==" | "<=" | ">=")? (number | metric | view name) ("@" (number | metric))?
//
// A view's predicates size it (a view name: equal to that view's size); a
// connection's set the space between its neighbours. Horizontal formats run
// leading to trailing, vertical ones top to bottom. Blanks are ignored.

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>

#include "platform/core/Log.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace platform {

namespace {

// Used for a lone "-": 8 between two views, 20 between a view and its superview.
constexpr double kVisualFormatSiblingSpacing = 8;
constexpr double kVisualFormatSuperviewSpacing = 20;

// One condition on a size or a space. When `view` is set, `constant` is not used; without a
// relation or priority in the text, the defaults make it a required equality.
struct VisualPredicate {
  LayoutRelation relation = LayoutRelation::Equal;
  double constant = 0;
  std::shared_ptr<View> view;  // sized like this view instead of a constant
  LayoutPriority priority = kLayoutPriorityRequired;
};

// With no predicates and `standard` false, the neighbours touch: the space is 0.
struct VisualConnection {
  bool standard = false;  // a lone "-"
  std::vector<VisualPredicate> predicates;
};

struct VisualElement {
  std::shared_ptr<View> view;
  std::vector<VisualPredicate> predicates;
  VisualConnection before;  // the connection leading to it
};

// Works in two steps: parse() reads the text into elements and connections, then constraints()
// turns them into layout constraints. Call constraints() only after parse() has returned true,
// which guarantees at least one element. The maps are held by reference and must outlive the
// parser.
class VisualFormatParser {
 public:
  VisualFormatParser(std::string format, const std::map<std::string, double>& metrics,
                     const std::map<std::string, std::shared_ptr<View>>& views)
      : text_(std::move(format)), metrics_(metrics), views_(views) {}

  bool parse() {
    if (startsWith("H:")) {
      pos_ += 2;
    } else if (startsWith("V:")) {
      vertical_ = true;
      pos_ += 2;
    }
    if (peek() == '|') {
      ++pos_;
      leadingSuperview_ = true;
      if (!parseConnection(&leading_)) return false;
    }
    // Each round reads a connection and then a view or the closing "|". The first view has no
    // connection of its own, as anything before it went to leading_.
    for (;;) {
      VisualElement element;
      if (!elements_.empty() && !parseConnection(&element.before)) return false;
      // A "|" closes the format only after a view, so "||" falls through to parseView and fails
      // there.
      if (peek() == '|' && !elements_.empty()) {
        ++pos_;
        trailingSuperview_ = true;
        // The connection was read before it was known that no view follows. It moves to trailing_,
        // and this element is dropped.
        trailing_ = element.before;
        if (pos_ != text_.size()) return fail("the format goes on after the closing \"|\"");
        return true;
      }
      if (!parseView(&element)) return false;
      elements_.push_back(std::move(element));
      if (pos_ == text_.size()) return true;
    }
  }

  LayoutConstraints constraints(std::string* error) {
    LayoutConstraints result;
    // The superview of the first view stands for "|" at both ends.
    View* superview = elements_.front().view->superview();
    std::shared_ptr<View> container;
    if (superview) container = std::static_pointer_cast<View>(superview->shared_from_this());
    // Formats without "|" relate the views only to each other and need no superview.
    if ((leadingSuperview_ || trailingSuperview_) && !container) {
      fail("\"|\" needs the views to have a superview");
      if (error) *error = error_;
      return {};
    }
    LayoutAttribute lead = vertical_ ? LayoutAttribute::Top : LayoutAttribute::Leading;
    LayoutAttribute trail = vertical_ ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
    LayoutAttribute size = vertical_ ? LayoutAttribute::Height : LayoutAttribute::Width;
    auto add = [&](const std::shared_ptr<View>& a, LayoutAttribute aa, LayoutRelation r,
                   const std::shared_ptr<View>& b, LayoutAttribute ba, double c, LayoutPriority p) {
      auto constraint = LayoutConstraint::constraintWithItem(a, aa, r, b, ba, 1, c);
      // A constraint that could not be made is left out, and the others are kept.
      if (!constraint) return;
      constraint->setPriority(p);
      result.push_back(constraint);
    };
    // Space from `before` (its trailing edge) to `after` (its leading edge).
    auto space = [&](const VisualConnection& connection, const std::shared_ptr<View>& before,
                     LayoutAttribute beforeEdge, const std::shared_ptr<View>& after,
                     LayoutAttribute afterEdge, double standard, bool trailingSuper) {
      // Copied so that a default can be added. Each predicate gives its own constraint:
      // "-(>=10,<=20)-" makes two for the same gap.
      std::vector<VisualPredicate> predicates = connection.predicates;
      if (predicates.empty()) {
        predicates.push_back({LayoutRelation::Equal, connection.standard ? standard : 0, nullptr,
                              kLayoutPriorityRequired});
      }
      for (const auto& p : predicates) {
        // The sides are swapped at the superview's trailing edge to keep the constant a positive
        // distance. "[a]-10-[b]" gives b.leading == a.trailing + 10, while "[b]-10-|" gives
        // superview.trailing == b.trailing + 10. So ">=" means "at least this much space" in both.
        if (trailingSuper) {
          add(before, beforeEdge, p.relation, after, afterEdge, p.constant, p.priority);
        } else {
          add(after, afterEdge, p.relation, before, beforeEdge, p.constant, p.priority);
        }
      }
    };
    if (leadingSuperview_) {
      space(leading_, container, lead, elements_.front().view, lead, kVisualFormatSuperviewSpacing,
            false);
    }
    for (std::size_t i = 0; i < elements_.size(); ++i) {
      const VisualElement& element = elements_[i];
      for (const auto& p : element.predicates) {
        // "[a(b)]" ties a's size to b's with constant 0; "[a(>=50)]" compares it with the number
        // alone.
        if (p.view) {
          add(element.view, size, p.relation, p.view, size, 0, p.priority);
        } else {
          add(element.view, size, p.relation, nullptr, LayoutAttribute::NotAnAttribute, p.constant,
              p.priority);
        }
      }
      if (i > 0) {
        space(element.before, elements_[i - 1].view, trail, element.view, lead,
              kVisualFormatSiblingSpacing, false);
      }
    }
    if (trailingSuperview_) {
      // superview.trailing R view.trailing + space
      space(trailing_, container, trail, elements_.back().view, trail,
            kVisualFormatSuperviewSpacing, true);
    }
    return result;
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& reason) {
    // Keeps the first reason, with the position counted in the text without its blanks.
    if (error_.empty()) error_ = fmt::format("{} at {} of \"{}\"", reason, pos_, text_);
    return false;
  }
  // Gives '\0' at the end of the text, which matches no token, so callers can test it without a
  // bounds check.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool startsWith(std::string_view s) const { return text_.compare(pos_, s.size(), s) == 0; }

  std::optional<std::string> parseName() {
    std::size_t start = pos_;
    if (!(std::isalpha(static_cast<unsigned char>(peek())) || peek() == '_')) return std::nullopt;
    while (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_') ++pos_;
    return text_.substr(start, pos_ - start);
  }

  std::optional<double> parseNumber() {
    double value = 0;
    const char* begin = text_.data() + pos_;
    auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), value);
    // Reading stops at the first character that cannot belong to the number: in "10-[b]" it takes
    // "10" and leaves the "-" to close the connection.
    if (ec != std::errc() || end == begin) return std::nullopt;
    pos_ += static_cast<std::size_t>(end - begin);
    return value;
  }

  // A number or a metric's value.
  bool parseConstant(double* value, bool allowView, std::shared_ptr<View>* view) {
    if (auto number = parseNumber()) {
      *value = *number;
      return true;
    }
    std::size_t start = pos_;
    auto name = parseName();
    if (!name) return fail("expected a number or a name");
    // Metrics are searched before views, so a name found in both means the metric.
    if (auto metric = metrics_.find(*name); metric != metrics_.end()) {
      *value = metric->second;
      return true;
    }
    if (allowView) {
      if (auto v = views_.find(*name); v != views_.end() && v->second) {
        *view = v->second;
        return true;
      }
    }
    // Goes back to the start of the name so that the error points at it rather than past it.
    pos_ = start;
    return fail(
        fmt::format("\"{}\" is not a key in the metrics{}", *name, allowView ? " or views" : ""));
  }

  bool parsePredicate(VisualPredicate* predicate, bool allowView) {
    if (startsWith("==")) {
      pos_ += 2;
    } else if (startsWith("<=")) {
      predicate->relation = LayoutRelation::LessThanOrEqual;
      pos_ += 2;
    } else if (startsWith(">=")) {
      predicate->relation = LayoutRelation::GreaterThanOrEqual;
      pos_ += 2;
    }
    if (!parseConstant(&predicate->constant, allowView, &predicate->view)) return false;
    if (peek() == '@') {
      ++pos_;
      double priority = 0;
      // A priority is a number or a metric, not a view, so no place for a view is passed.
      if (!parseConstant(&priority, false, nullptr)) return false;
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too.
      if (!(priority >= 1 && priority <= kLayoutPriorityRequired)) {
        return fail("a priority must be between 1 and 1000");
      }
      predicate->priority = priority;
    }
    return true;
  }

  // Leaves the position just after ")". An empty list "()" fails, because a predicate is read
  // before ")" is looked for.
  bool parsePredicateList(std::vector<VisualPredicate>* predicates, bool allowView) {
    // At "(".
    ++pos_;
    for (;;) {
      VisualPredicate predicate;
      if (!parsePredicate(&predicate, allowView)) return false;
      predicates->push_back(std::move(predicate));
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ')') return fail("expected \",\" or \")\"");
      ++pos_;
      return true;
    }
  }

  bool parseConnection(VisualConnection* connection) {
    // Nothing is consumed, and the connection stays empty; the caller then checks what follows.
    if (peek() != '-') return true;  // flush
    ++pos_;
    // The "[" or "|" is only looked at, not consumed, because parse() needs it to tell a view from
    // the closing edge.
    if (peek() == '[' || peek() == '|') {
      connection->standard = true;
      return true;
    }
    if (pos_ == text_.size()) return fail("expected a view or \"|\" after \"-\"");
    if (peek() == '(') {
      if (!parsePredicateList(&connection->predicates, false)) return false;
    } else {
      // The short form "-10-" takes a bare number or metric. A relation or a priority needs the
      // form in parentheses, as in "-(>=10@750)-".
      VisualPredicate predicate;
      if (!parseConstant(&predicate.constant, false, nullptr)) return false;
      connection->predicates.push_back(predicate);
    }
    if (peek() != '-') return fail("expected \"-\"");
    ++pos_;
    return true;
  }

  bool parseView(VisualElement* element) {
    if (peek() != '[') return fail("expected a view");
    ++pos_;
    std::size_t start = pos_;
    auto name = parseName();
    if (!name) return fail("expected a view name");
    auto it = views_.find(*name);
    // A null view in the map counts as missing, so every parsed element has a view.
    if (it == views_.end() || !it->second) {
      pos_ = start;
      return fail(fmt::format("\"{}\" is not a key in the views", *name));
    }
    element->view = it->second;
    if (peek() == '(' && !parsePredicateList(&element->predicates, true)) return false;
    if (peek() != ']') return fail("expected \"]\"");
    ++pos_;
    return true;
  }

  std::string text_;
  const std::map<std::string, double>& metrics_;
  const std::map<std::string, std::shared_ptr<View>>& views_;
  std::size_t pos_ = 0;
  bool vertical_ = false;
  bool leadingSuperview_ = false;
  bool trailingSuperview_ = false;
  VisualConnection leading_;
  VisualConnection trailing_;
  std::vector<VisualElement> elements_;
  std::string error_;
};

}  // namespace

// Returns the constraints in the order of the format, or an empty list after logging the reason.
// `error` is written only on failure, so a caller's earlier text stays there on success.
LayoutConstraints LayoutConstraint::constraintsWithVisualFormat(
    std::string_view format, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views, std::string* error) {
  std::string compact;
  for (char c : format) {
    // The cast is needed because isspace is undefined for negative char values, which bytes
    // outside ASCII can be.
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  VisualFormatParser parser(compact, metrics, views);
  std::string message;
  LayoutConstraints result;
  if (parser.parse()) {
    // This step can fail too, when "|" is used and the first view has no superview, so the message
    // is checked after both branches.
    result = parser.constraints(&message);
  } else {
    message = parser.error();
  }
  if (!message.empty()) {
    log("Unable to parse constraint format: " + message);
    if (error) *error = message;
  }
  return result;
}

}  // namespace platform

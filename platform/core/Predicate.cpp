#include "platform/core/Predicate.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/core/AsciiCase.h"
#include "platform/core/IcuText.h"
#include "platform/core/KeyValueCoding.h"

namespace platform {

enum class CompareOp {
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  BeginsWith,
  EndsWith,
  Contains,
  Like,
  Matches,
  In,
  Between,
};

struct PredicateExpression {
  enum class Kind { Constant, KeyPath, Variable, Self, List };
  Kind kind = Kind::Constant;
  Value constant;
  std::string name;  // key path or variable name
  std::vector<PredicateExpression> items;
};

struct PredicateNode {
  enum class Kind { True, False, And, Or, Not, Compare };
  Kind kind = Kind::True;
  std::vector<PredicateNode> children;
  CompareOp op = CompareOp::Equal;
  bool caseInsensitive = false;
  bool diacriticInsensitive = false;
  PredicateExpression lhs, rhs;
};

namespace {

// Deep nesting of outside text must not exhaust the stack.
constexpr int kMaxNesting = 128;
// Steps of ICU's match engine (each on the order of a millisecond at most)
// before a MATCHES pattern is given up as runaway backtracking.
constexpr std::int32_t kRegexTimeLimit = 2000;

Error makeError(PredicateErrorCode code, std::string reason) {
  return Error(std::string(kPredicateErrorDomain), code,
               Value::dictionary({{Value(kLocalizedDescriptionKey), Value(std::move(reason))},
                                  {Value(kExceptionNameKey), Value(kInvalidArgumentException)}}));
}

// ---------------------------------------------------------------------------
// Lexing

enum class Tok {
  End,
  Identifier,
  Number,
  String,
  Variable,
  LParen,
  RParen,
  LBrace,
  RBrace,
  LBracket,
  RBracket,
  Comma,
  Minus,
  Operator,  // == != < <= > >= && || !
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, variable name, operator, string contents
  Value number;
  bool escaped = false;  // an identifier written with "#"
  std::size_t offset = 0;
};

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  bool next(Token* token, std::string* failure) {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
    *token = Token{};
    token->offset = pos_;
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    const char d = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    if (c == '\'' || c == '"') return readString(token, failure);
    if (isDigit(c)) return readNumber(token, failure);
    if (c == '$') {
      ++pos_;
      if (pos_ >= text_.size() || !isIdentStart(text_[pos_])) {
        *failure = "a variable without a name";
        return false;
      }
      token->kind = Tok::Variable;
      token->text = readWord();
      return true;
    }
    if (c == '#' || isIdentStart(c)) return readKeyPath(token, failure);
    static constexpr std::string_view kTwo[] = {"==", "!=", "<>", "<=", "=<",
                                                ">=", "=>", "&&", "||"};
    for (std::string_view op : kTwo) {
      if (c == op[0] && d == op[1]) {
        pos_ += 2;
        token->kind = Tok::Operator;
        if (op == "<>") op = "!=";
        if (op == "=<") op = "<=";
        if (op == "=>") op = ">=";
        token->text = std::string(op);
        return true;
      }
    }
    ++pos_;
    switch (c) {
      case '(':
        token->kind = Tok::LParen;
        return true;
      case ')':
        token->kind = Tok::RParen;
        return true;
      case '{':
        token->kind = Tok::LBrace;
        return true;
      case '}':
        token->kind = Tok::RBrace;
        return true;
      case '[':
        token->kind = Tok::LBracket;
        return true;
      case ']':
        token->kind = Tok::RBracket;
        return true;
      case ',':
        token->kind = Tok::Comma;
        return true;
      case '-':
        token->kind = Tok::Minus;
        return true;
      case '=':
        token->kind = Tok::Operator;
        token->text = "==";
        return true;
      case '<':
      case '>':
      case '!':
        token->kind = Tok::Operator;
        token->text = std::string(1, c);
        return true;
      default:
        *failure = fmt::format("an unexpected character '{}'", c);
        return false;
    }
  }

 private:
  std::string readWord() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isIdentChar(text_[pos_])) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  bool readKeyPath(Token* token, std::string* failure) {
    token->kind = Tok::Identifier;
    if (text_[pos_] == '#') {
      token->escaped = true;
      ++pos_;
      if (pos_ >= text_.size() || !isIdentStart(text_[pos_])) {
        *failure = "a \"#\" without a key";
        return false;
      }
    }
    token->text = readWord();
    while (pos_ + 1 < text_.size() && text_[pos_] == '.' && isIdentChar(text_[pos_ + 1])) {
      ++pos_;
      token->text += '.';
      token->text += readWord();
    }
    return true;
  }

  bool readNumber(Token* token, std::string* failure) {
    const std::size_t start = pos_;
    bool real = false;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    if (pos_ + 1 < text_.size() && text_[pos_] == '.' && isDigit(text_[pos_ + 1])) {
      real = true;
      ++pos_;
      while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      std::size_t p = pos_ + 1;
      if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
      if (p < text_.size() && isDigit(text_[p])) {
        real = true;
        pos_ = p;
        while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
      }
    }
    if (pos_ < text_.size() && isIdentStart(text_[pos_])) {
      *failure = "a number followed by letters";
      return false;
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    token->kind = Tok::Number;
    std::int64_t integer = 0;
    if (!real) {
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), integer);
      if (ec == std::errc() && end == digits.data() + digits.size()) {
        token->number = Value(integer);
        return true;
      }
      std::uint64_t positive = 0;
      auto [uend, uec] = std::from_chars(digits.data(), digits.data() + digits.size(), positive);
      if (uec == std::errc() && uend == digits.data() + digits.size()) {
        token->number = Value(positive);
        return true;
      }
    }
    token->number = Value(std::strtod(std::string(digits).c_str(), nullptr));
    return true;
  }

  bool readString(Token* token, std::string* failure) {
    const char quote = text_[pos_++];
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == quote) {
        token->kind = Tok::String;
        token->text = std::move(out);
        return true;
      }
      if (c == '\\' && pos_ < text_.size()) {
        c = text_[pos_++];
        switch (c) {
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          default:
            break;  // \\ \' \" and any other character stand for themselves
        }
      }
      out += c;
    }
    *failure = "an unterminated quoted text";
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Parsing

// The literal "-" number. The lexer reads digits only, so an integer is at
// least 0 and above INT64_MAX it is unsigned: 2^63 negates to INT64_MIN, a
// larger one to a real (never wrapping around).
Value negated(const Value& n) {
  if (n.isReal()) return Value(-n.doubleValue());
  if (n.kind() == Value::Kind::Integer) return Value(-n.integerValue());
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (n.unsignedIntegerValue() == kMinMagnitude)
    return Value(std::numeric_limits<std::int64_t>::min());
  return Value(-static_cast<double>(n.unsignedIntegerValue()));
}

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  bool parse(PredicateNode* root, std::string* failure) {
    if (!advance()) return fail(failure);
    if (!parseOr(root, 0) || !expectEnd()) return fail(failure);
    return true;
  }

 private:
  bool fail(std::string* failure) {
    *failure = fmt::format("{} at offset {}", failure_, current_.offset);
    return false;
  }
  bool error(std::string message) {
    if (failure_.empty()) failure_ = std::move(message);
    return false;
  }
  bool advance() { return lexer_.next(&current_, &failure_); }

  bool isKeyword(std::string_view word) const {
    return current_.kind == Tok::Identifier && !current_.escaped &&
           current_.text.find('.') == std::string::npos &&
           asciiEqualIgnoringCase(current_.text, word);
  }
  bool isOperator(std::string_view op) const {
    return current_.kind == Tok::Operator && current_.text == op;
  }
  bool expectEnd() {
    return current_.kind == Tok::End || error("text after the end of the predicate");
  }

  bool parseOr(PredicateNode* out, int depth) {
    if (depth > kMaxNesting) return error("nesting too deep");
    return parseCompound(out, depth, PredicateNode::Kind::Or, "OR", "||", &Parser::parseAnd);
  }

  bool parseAnd(PredicateNode* out, int depth) {
    return parseCompound(out, depth, PredicateNode::Kind::And, "AND", "&&", &Parser::parseNot);
  }

  // operand { (word | symbol) operand }, one node for a single operand.
  bool parseCompound(PredicateNode* out, int depth, PredicateNode::Kind kind, std::string_view word,
                     std::string_view symbol, bool (Parser::*operand)(PredicateNode*, int)) {
    PredicateNode first;
    if (!(this->*operand)(&first, depth)) return false;
    if (!(isKeyword(word) || isOperator(symbol))) {
      *out = std::move(first);
      return true;
    }
    out->kind = kind;
    out->children.push_back(std::move(first));
    while (isKeyword(word) || isOperator(symbol)) {
      if (!advance()) return false;
      out->children.emplace_back();
      if (!(this->*operand)(&out->children.back(), depth)) return false;
    }
    return true;
  }

  bool parseNot(PredicateNode* out, int depth) {
    if (depth > kMaxNesting) return error("nesting too deep");
    if (isKeyword("NOT") || isOperator("!")) {
      if (!advance()) return false;
      out->kind = PredicateNode::Kind::Not;
      out->children.emplace_back();
      return parseNot(&out->children.back(), depth + 1);
    }
    if (current_.kind == Tok::LParen) {
      if (!advance() || !parseOr(out, depth + 1)) return false;
      if (current_.kind != Tok::RParen) return error("a missing \")\"");
      return advance();
    }
    if (isKeyword("TRUEPREDICATE") || isKeyword("FALSEPREDICATE")) {
      out->kind =
          isKeyword("TRUEPREDICATE") ? PredicateNode::Kind::True : PredicateNode::Kind::False;
      return advance();
    }
    return parseComparison(out, depth);
  }

  bool parseComparison(PredicateNode* out, int depth) {
    out->kind = PredicateNode::Kind::Compare;
    if (!parseExpression(&out->lhs, depth)) return false;
    if (!parseOperator(out)) return false;
    if (current_.kind == Tok::LBracket && !parseOptions(out)) return false;
    return parseExpression(&out->rhs, depth);
  }

  bool parseOperator(PredicateNode* out) {
    static constexpr std::pair<std::string_view, CompareOp> kSymbols[] = {
        {"==", CompareOp::Equal},     {"!=", CompareOp::NotEqual}, {"<", CompareOp::Less},
        {"<=", CompareOp::LessEqual}, {">", CompareOp::Greater},   {">=", CompareOp::GreaterEqual}};
    static constexpr std::pair<std::string_view, CompareOp> kWords[] = {
        {"BEGINSWITH", CompareOp::BeginsWith}, {"ENDSWITH", CompareOp::EndsWith},
        {"CONTAINS", CompareOp::Contains},     {"LIKE", CompareOp::Like},
        {"MATCHES", CompareOp::Matches},       {"IN", CompareOp::In},
        {"BETWEEN", CompareOp::Between}};
    for (const auto& [symbol, op] : kSymbols) {
      if (isOperator(symbol)) {
        out->op = op;
        return advance();
      }
    }
    for (const auto& [word, op] : kWords) {
      if (isKeyword(word)) {
        out->op = op;
        return advance();
      }
    }
    return error("a missing comparison operator");
  }

  bool parseOptions(PredicateNode* out) {
    if (!advance()) return false;
    if (current_.kind != Tok::Identifier || current_.escaped)
      return error("bad comparison options");
    for (char c : current_.text) {
      if (c == 'c' || c == 'C') {
        out->caseInsensitive = true;
      } else if (c == 'd' || c == 'D') {
        out->diacriticInsensitive = true;
      } else {
        return error("bad comparison options");
      }
    }
    if (!advance()) return false;
    if (current_.kind != Tok::RBracket) return error("a missing \"]\"");
    return advance();
  }

  bool parseExpression(PredicateExpression* out, int depth) {
    if (depth > kMaxNesting) return error("nesting too deep");
    using Kind = PredicateExpression::Kind;
    switch (current_.kind) {
      case Tok::String:
        out->constant = Value(current_.text);
        return advance();
      case Tok::Number:
        out->constant = current_.number;
        return advance();
      case Tok::Minus: {
        if (!advance()) return false;
        if (current_.kind != Tok::Number) return error("a \"-\" without a number");
        out->constant = negated(current_.number);
        return advance();
      }
      case Tok::Variable:
        out->kind = Kind::Variable;
        out->name = current_.text;
        return advance();
      case Tok::LBrace: {
        out->kind = Kind::List;
        if (!advance()) return false;
        if (current_.kind == Tok::RBrace) return advance();
        for (;;) {
          out->items.emplace_back();
          if (!parseExpression(&out->items.back(), depth + 1)) return false;
          if (current_.kind == Tok::RBrace) return advance();
          if (current_.kind != Tok::Comma) return error("a missing \"}\"");
          if (!advance()) return false;
        }
      }
      case Tok::Identifier:
        return parseIdentifier(out);
      default:
        return error("a missing value");
    }
  }

  bool parseIdentifier(PredicateExpression* out) {
    using Kind = PredicateExpression::Kind;
    if (isKeyword("YES") || isKeyword("TRUE")) {
      out->constant = Value(true);
    } else if (isKeyword("NO") || isKeyword("FALSE")) {
      out->constant = Value(false);
    } else if (isKeyword("NULL") || isKeyword("NIL")) {
      out->constant = Value();
    } else if (isKeyword("SELF")) {
      out->kind = Kind::Self;
    } else {
      static constexpr std::string_view kReserved[] = {
          "AND",      "OR",       "NOT",  "IN",      "BETWEEN",       "BEGINSWITH",
          "ENDSWITH", "CONTAINS", "LIKE", "MATCHES", "TRUEPREDICATE", "FALSEPREDICATE",
          "ANY",      "ALL",      "SOME", "NONE",    "FUNCTION",      "SUBQUERY",
          "CAST",     "FIRST",    "LAST", "SIZE"};
      for (std::string_view word : kReserved) {
        if (isKeyword(word))
          return error(fmt::format("the keyword {} where a value belongs", word));
      }
      out->kind = Kind::KeyPath;
      out->name = current_.text;
      // SELF.key is the key of the evaluated object.
      if (!current_.escaped && current_.text.size() > 5 && current_.text[4] == '.' &&
          asciiEqualIgnoringCase(std::string_view(current_.text).substr(0, 4), "SELF")) {
        out->name = current_.text.substr(5);
      }
    }
    return advance();
  }

  Lexer lexer_;
  Token current_;
  std::string failure_;
};

// ---------------------------------------------------------------------------
// Evaluation

// The text as the comparison options see it.
std::string folded(const std::string& text, bool caseInsensitive, bool diacriticInsensitive) {
  if (!caseInsensitive && !diacriticInsensitive) return text;
  icu::UnicodeString u = icutext::fromUtf8(text);
  if (diacriticInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString decomposed = nfd->normalize(u, status);
      if (U_SUCCESS(status)) {
        icu::UnicodeString stripped;
        for (std::int32_t i = 0; i < decomposed.length();) {
          const UChar32 c = decomposed.char32At(i);
          if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
          i += U16_LENGTH(c);
        }
        u = std::move(stripped);
      }
    }
  }
  if (caseInsensitive) u.foldCase();
  return icutext::toUtf8(u);
}

std::u32string codePoints(const std::string& text) {
  const icu::UnicodeString u = icutext::fromUtf8(text);
  std::u32string out;
  for (std::int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
  return out;
}

// * matches any run, ? one character, \ makes the next one plain.
bool likeMatch(const std::u32string& text, const std::u32string& pattern) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::u32string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      starP = p++;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      const bool escaped = pattern[p] == U'\\' && p + 1 < pattern.size();
      const char32_t want = escaped ? pattern[p + 1] : pattern[p];
      if ((!escaped && want == U'?') || want == text[t]) {
        p += escaped ? 2 : 1;
        ++t;
        continue;
      }
    }
    if (starP == std::u32string::npos) return false;
    p = starP + 1;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

Value normalized(Value v) { return v.isNull() ? Value() : v; }

// -1, 0, 1 for two numbers, compared exactly when neither is real.
int compareNumbers(const Value& a, const Value& b) {
  if (!a.isReal() && !b.isReal()) {
    const auto wide = [](const Value& v) -> __int128 {
      if (v.kind() == Value::Kind::Unsigned) return static_cast<__int128>(v.unsignedIntegerValue());
      return static_cast<__int128>(v.integerValue());
    };
    const __int128 x = wide(a), y = wide(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const double x = a.doubleValue(), y = b.doubleValue();
  return x < y ? -1 : (x > y ? 1 : 0);
}

class Evaluator {
 public:
  Evaluator(const Value& self, const Predicate::KeyPathResolver& resolver,
            const Dictionary& variables, Error* error)
      : self_(self), resolver_(resolver), variables_(variables), error_(error) {}

  // false with error_ set when evaluation failed.
  bool evaluate(const PredicateNode& node, bool* result) {
    switch (node.kind) {
      case PredicateNode::Kind::True:
        *result = true;
        return true;
      case PredicateNode::Kind::False:
        *result = false;
        return true;
      case PredicateNode::Kind::Not:
        if (!evaluate(node.children.front(), result)) return false;
        *result = !*result;
        return true;
      case PredicateNode::Kind::And:
      case PredicateNode::Kind::Or: {
        const bool isAnd = node.kind == PredicateNode::Kind::And;
        for (const PredicateNode& child : node.children) {
          if (!evaluate(child, result)) return false;
          if (*result != isAnd) return true;
        }
        *result = isAnd;
        return true;
      }
      case PredicateNode::Kind::Compare: {
        Value lhs, rhs;
        if (!value(node.lhs, &lhs) || !value(node.rhs, &rhs)) return false;
        return compare(node, normalized(std::move(lhs)), normalized(std::move(rhs)), result);
      }
    }
    return false;
  }

 private:
  bool fail(PredicateErrorCode code, std::string reason) {
    if (error_) *error_ = makeError(code, std::move(reason));
    return false;
  }

  bool value(const PredicateExpression& expression, Value* out) {
    using Kind = PredicateExpression::Kind;
    switch (expression.kind) {
      case Kind::Constant:
        *out = expression.constant;
        return true;
      case Kind::Self:
        *out = self_;
        return true;
      case Kind::Variable: {
        const auto found = variables_.find(Value(expression.name));
        if (found == variables_.end())
          return fail(kPredicateErrorUndefinedVariable,
                      fmt::format("Can't get value for '{}' in bindings", expression.name));
        *out = found->second;
        return true;
      }
      case Kind::KeyPath: {
        Error failure;
        if (resolver_ && resolver_(expression.name, out, &failure)) return true;
        if (!resolver_)
          failure = makeError(kPredicateErrorInvalidOperand, "no object to read keys from");
        if (error_) *error_ = std::move(failure);
        return false;
      }
      case Kind::List: {
        Array items;
        for (const PredicateExpression& item : expression.items) {
          Value v;
          if (!value(item, &v)) return false;
          items.push_back(std::move(v));
        }
        *out = Value(std::move(items));
        return true;
      }
    }
    return false;
  }

  bool equal(const PredicateNode& node, const Value& a, const Value& b) const {
    if (a.isString() && b.isString() && (node.caseInsensitive || node.diacriticInsensitive))
      return folded(a.asString(), node.caseInsensitive, node.diacriticInsensitive) ==
             folded(b.asString(), node.caseInsensitive, node.diacriticInsensitive);
    return normalized(a) == normalized(b);
  }

  // -1, 0, 1; nothing when either side is nil; false with an error for kinds
  // that have no order between them.
  bool order(const PredicateNode& node, const Value& a, const Value& b, std::optional<int>* out) {
    *out = std::nullopt;
    if (a.isNone() || b.isNone()) return true;
    if (a.isNumber() && b.isNumber()) {
      *out = compareNumbers(a, b);
    } else if (a.isString() && b.isString()) {
      const int c =
          folded(a.asString(), node.caseInsensitive, node.diacriticInsensitive)
              .compare(folded(b.asString(), node.caseInsensitive, node.diacriticInsensitive));
      *out = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if (a.isDate() && b.isDate()) {
      const double x = a.asDate().timeIntervalSinceReferenceDate;
      const double y = b.asDate().timeIntervalSinceReferenceDate;
      *out = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      return fail(kPredicateErrorInvalidOperand,
                  fmt::format("Can't compare {} with {}", a.description(), b.description()));
    }
    return true;
  }

  bool texts(const Value& a, const Value& b, const char* what) {
    if (a.isString() && b.isString()) return true;
    return fail(kPredicateErrorInvalidOperand,
                fmt::format("Can't do a {} operation with something that isn't a string "
                            "(lhs = {} rhs = {})",
                            what, a.description(), b.description()));
  }

  bool matches(const PredicateNode& node, const std::string& text, const std::string& pattern,
               bool* result) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const std::uint32_t flags = node.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icutext::fromUtf8(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled)
      return fail(
          kPredicateErrorInvalidPattern,
          fmt::format(
              "Can't do regex matching, reason: Can't open pattern {} (string {}, pattern {})",
              u_errorName(status), text, pattern));
    const icu::UnicodeString subject =
        icutext::fromUtf8(folded(text, false, node.diacriticInsensitive));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_SUCCESS(status)) matcher->setTimeLimit(kRegexTimeLimit, status);
    const bool matched = U_SUCCESS(status) && matcher->matches(status);
    if (U_FAILURE(status))
      return fail(kPredicateErrorInvalidPattern,
                  fmt::format("Can't do regex matching, reason: {} (string {}, pattern {})",
                              u_errorName(status), text, pattern));
    *result = matched;
    return true;
  }

  bool compare(const PredicateNode& node, const Value& lhs, const Value& rhs, bool* result) {
    const bool c = node.caseInsensitive, d = node.diacriticInsensitive;
    *result = false;
    switch (node.op) {
      case CompareOp::Equal:
        *result = equal(node, lhs, rhs);
        return true;
      case CompareOp::NotEqual:
        *result = !equal(node, lhs, rhs);
        return true;
      case CompareOp::Less:
      case CompareOp::LessEqual:
      case CompareOp::Greater:
      case CompareOp::GreaterEqual: {
        std::optional<int> o;
        if (!order(node, lhs, rhs, &o)) return false;
        if (!o) return true;
        switch (node.op) {
          case CompareOp::Less:
            *result = *o < 0;
            break;
          case CompareOp::LessEqual:
            *result = *o <= 0;
            break;
          case CompareOp::Greater:
            *result = *o > 0;
            break;
          default:
            *result = *o >= 0;
            break;
        }
        return true;
      }
      case CompareOp::Between: {
        if (lhs.isNone() || rhs.isNone()) return true;
        if (!rhs.isArray() || rhs.count() != 2)
          return fail(kPredicateErrorInvalidOperand, "BETWEEN needs an array of two values");
        std::optional<int> low, high;
        if (!order(node, lhs, normalized(rhs.at(0)), &low) ||
            !order(node, lhs, normalized(rhs.at(1)), &high))
          return false;
        *result = low && high && *low >= 0 && *high <= 0;
        return true;
      }
      case CompareOp::In:
        if (lhs.isNone() && !rhs.isArray()) return true;
        if (rhs.isNone()) return true;
        if (rhs.isArray()) {
          for (const Value& item : rhs.asArray()) {
            if (equal(node, lhs, item)) {
              *result = true;
              break;
            }
          }
          return true;
        }
        if (!texts(lhs, rhs, "collection")) return false;
        *result =
            folded(rhs.asString(), c, d).find(folded(lhs.asString(), c, d)) != std::string::npos;
        return true;
      case CompareOp::Contains:
        if (lhs.isArray()) {
          for (const Value& item : lhs.asArray()) {
            if (equal(node, item, rhs)) {
              *result = true;
              break;
            }
          }
          return true;
        }
        [[fallthrough]];
      case CompareOp::BeginsWith:
      case CompareOp::EndsWith:
      case CompareOp::Like:
      case CompareOp::Matches: {
        if (lhs.isNone() || rhs.isNone()) return true;
        if (!texts(lhs, rhs, node.op == CompareOp::Like ? "like" : "substring")) return false;
        if (node.op == CompareOp::Matches)
          return matches(node, lhs.asString(), rhs.asString(), result);
        const std::string text = folded(lhs.asString(), c, d);
        const std::string part = folded(rhs.asString(), c, d);
        if (node.op == CompareOp::Contains) {
          *result = text.find(part) != std::string::npos;
        } else if (node.op == CompareOp::BeginsWith) {
          *result = text.compare(0, part.size(), part) == 0;
        } else if (node.op == CompareOp::EndsWith) {
          *result = text.size() >= part.size() &&
                    text.compare(text.size() - part.size(), part.size(), part) == 0;
        } else {
          *result = likeMatch(codePoints(text), codePoints(part));
        }
        return true;
      }
    }
    return false;
  }

  const Value& self_;
  const Predicate::KeyPathResolver& resolver_;
  const Dictionary& variables_;
  Error* error_;
};

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
        break;
    }
  }
  out += '"';
  return out;
}

}  // namespace

Predicate::Predicate(Private, std::string format, std::shared_ptr<const PredicateNode> root)
    : format_(std::move(format)), root_(std::move(root)) {}

std::shared_ptr<Predicate> Predicate::predicateWithFormat(std::string_view format, Error* error) {
  auto root = std::make_shared<PredicateNode>();
  std::string failure;
  if (!Parser(format).parse(root.get(), &failure)) {
    if (error)
      *error =
          makeError(kPredicateErrorSyntax,
                    fmt::format("Unable to parse the format string \"{}\" ({})", format, failure));
    return nullptr;
  }
  return std::make_shared<Predicate>(Private{}, std::string(format), std::move(root));
}

std::optional<bool> Predicate::evaluate(const Value& self, const KeyPathResolver& resolver,
                                        const Dictionary& variables, Error* error) const {
  bool result = false;
  if (!Evaluator(self, resolver, variables, error).evaluate(*root_, &result)) return std::nullopt;
  return result;
}

std::optional<bool> Predicate::evaluateWithObject(const Value& object, const Dictionary& variables,
                                                  Error* error) const {
  const KeyPathResolver resolver = [&object](std::string_view keyPath, Value* value,
                                             Error* failure) {
    Error lookUp;
    *value = valueForKeyPath(object, keyPath, &lookUp);
    if (lookUp.domain().empty()) return true;
    *failure = std::move(lookUp);
    return false;
  };
  return evaluate(object, resolver, variables, error);
}

std::string Predicate::literalForValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::None:
    case Value::Kind::Null:
      return "NULL";
    case Value::Kind::Bool:
      return value.boolValue() ? "YES" : "NO";
    case Value::Kind::Integer:
      return std::to_string(value.integerValue());
    case Value::Kind::Unsigned:
      return std::to_string(value.unsignedIntegerValue());
    case Value::Kind::Real:
      if (std::isfinite(value.doubleValue())) return fmt::format("{}", value.doubleValue());
      return quoted(value.description());
    case Value::Kind::String:
      return quoted(value.asString());
    case Value::Kind::Array: {
      std::string out = "{";
      for (const Value& item : value.asArray()) {
        if (out.size() > 1) out += ", ";
        out += literalForValue(item);
      }
      return out + "}";
    }
    default:
      return quoted(value.description());
  }
}

}  // namespace platform

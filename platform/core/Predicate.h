// Predicates: short conditions written as text ("version >= 10 AND name
// BEGINSWITH[c] 'Mac'"), parsed once and evaluated against an object whose key
// paths are read through key-value coding (or a resolver of the caller's).
//
// The language is closed: it holds comparisons, string operators, boolean
// operators and literals, and nothing that runs code. Rule texts from outside
// the program are evaluated with it, so there are no function calls,
// subqueries, aggregate operators or arithmetic.
//
//   predicate   := or
//   or          := and { ("OR" | "||") and }
//   and         := not { ("AND" | "&&") not }
//   not         := ("NOT" | "!") not | "(" predicate ")"
//                | "TRUEPREDICATE" | "FALSEPREDICATE" | comparison
//   comparison  := expression operator [ "[" c|d|cd "]" ] expression
//   operator    := "==" "=" "!=" "<>" "<" "<=" "=<" ">" ">=" "=>"
//                | BEGINSWITH ENDSWITH CONTAINS LIKE MATCHES IN BETWEEN
//   expression  := 'text' | "text" | number | -number | YES NO TRUE FALSE
//                | NULL NIL | SELF | $variable | key.path | "{" expression, ... "}"
//
// Keywords are case-insensitive; a key named like a keyword is written with
// "#" in front ("#in"). Key-path components after the first may begin with a
// digit ("app.com.2do"). Quoted text knows the escapes \\ \' \" \n \r \t.
//
// Evaluation: nil and the null marker are the same; == and != compare values
// as platform::Value does (1 == YES, 'a' == 1 is false); orderings compare two
// numbers, two texts or two dates, a nil side answers false, other kinds are
// an error; string operators answer false for a nil side and an error for a
// side that is not text; [c] ignores case and [d] diacritics; LIKE knows the
// wildcards * and ? (\ escapes them); MATCHES is an ICU regular expression
// matching the whole text, with a bound on its running time; IN looks in an
// array, or in a text for a text; BETWEEN takes a two-element array.
//
// Failures are errors, never exceptions: a text that does not parse, an
// unknown variable, a key the resolver cannot answer (its own error is passed
// on), operands an operator cannot take, a broken regular expression.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kPredicateErrorDomain = "PlatformPredicateErrorDomain";
// User-info key of the name of the exception the platform raises in its place.
inline constexpr std::string_view kExceptionNameKey = "PlatformExceptionName";
inline constexpr std::string_view kInvalidArgumentException = "NSInvalidArgumentException";

enum PredicateErrorCode : std::int64_t {
  kPredicateErrorSyntax = 1,             // the format cannot be parsed
  kPredicateErrorUndefinedVariable = 2,  // $name has no value in the variables
  kPredicateErrorInvalidOperand = 3,     // the operator cannot take the operands
  kPredicateErrorInvalidPattern = 4,     // a MATCHES pattern that does not compile or run
};

struct PredicateNode;

class Predicate : public Object {
 public:
  // Reads a key path of the evaluated object: true with the value, or false
  // with an error that the evaluation hands back unchanged.
  using KeyPathResolver = std::function<bool(std::string_view keyPath, Value* value, Error* error)>;

  // Null, with a syntax error, when the text is not a predicate.
  static std::shared_ptr<Predicate> predicateWithFormat(std::string_view format,
                                                        Error* error = nullptr);

  // The outcome, or nothing with an error. SELF is `self`; key paths go to
  // the resolver; $name reads the variables.
  std::optional<bool> evaluate(const Value& self, const KeyPathResolver& resolver,
                               const Dictionary& variables, Error* error = nullptr) const;
  // Key paths read through key-value coding of `object`.
  std::optional<bool> evaluateWithObject(const Value& object, const Dictionary& variables = {},
                                         Error* error = nullptr) const;

  // The text the predicate was made from.
  const std::string& predicateFormat() const { return format_; }
  std::string description() const override { return format_; }

  // A value written as one literal of the language: text quoted and escaped,
  // numbers in decimal, booleans YES / NO, nil NULL, arrays as {…}; other
  // kinds as their quoted description. Parsing the literal gives the value
  // back; it never reads as anything but a value.
  static std::string literalForValue(const Value& value);

  struct Private {};
  Predicate(Private, std::string format, std::shared_ptr<const PredicateNode> root);

 private:
  const std::string format_;
  const std::shared_ptr<const PredicateNode> root_;
};

}  // namespace platform

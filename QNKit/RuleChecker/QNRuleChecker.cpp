/*
 * Evaluates rule texts as predicates, after replacing their "${...}" calls with the results of
 * registered functions. runCheck lets preprocessCheckRule turn the calls into predicate variables,
 * then parses the text and evaluates it, with lookUpKeyPath answering the key paths.
 * computeFunction uses the same preprocessing to get one call's value, or looks up a plain key
 * path. A key path is tried against the functions' prefixes, then kvoValues_, then the checker's
 * own properties. mutex_ guards functions_ and kvoValues_; lookups work on copies, so functions
 * run without the lock held.
 */
#include "QNKit/RuleChecker/QNRuleChecker.h"

#include <utility>

#include "QNKit/RuleChecker/QNRuleCheckerApplicationFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerFilesystemFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerIOKitFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerObjCFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerSysCtlFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerVersionFunction.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Format.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/Predicate.h"
#include "platform/core/SharedInstanceSlot.h"

const char kQNRuleCheckerFallbackValueKey[] = "fallbackValue";

using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// What a call in the rule text hands its function.
struct Call {
  std::optional<std::string> name;
  // Unset when the call has no "(...)" list, empty for "()". A parameter without a value is stored
  // as a key with a null value.
  std::optional<Dictionary> parameters;
  std::size_t end = 0;  // the index of the closing "}"
};

// Reads the call whose "${" is at `start`; false when the text ends first.
bool scanCall(const std::string& text, std::size_t start, Call* call) {
  // One pass over the characters, collecting into token. "${f(a=1;b)}" gives the name "f" and the
  // parameters a = "1" and b = null; values stay strings. Inside quotes "}", ";" and ")" are
  // ordinary characters, and so is a backslash, which escapes only outside them.
  bool escaped = false, listOpen = false;
  char quote = 0;
  std::optional<std::string> key;
  std::string token;
  // Runs at each ";" and at ")". An empty token without a key adds nothing, "a=" stores null just
  // as a bare "a" does, and a repeated key keeps its last value.
  const auto endParameter = [&] {
    if (!call->parameters) call->parameters.emplace();
    if (key && !token.empty()) {
      (*call->parameters)[Value(*key)] = Value(token);
    } else if (!key && !token.empty()) {
      (*call->parameters)[Value(token)] = Value::null();
    } else if (key) {
      (*call->parameters)[Value(*key)] = Value::null();
    }
    key.reset();
    token.clear();
  };
  for (std::size_t i = start + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (escaped) {
      token += c;
      escaped = false;
    } else if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        token += c;
      }
    } else if (c == '}') {
      // Only a call without a list still lacks its name here: in "${f}" the token is the name,
      // while "${f(a)}" got it at "(".
      if (!call->name && !token.empty()) call->name = token;
      call->end = i;
      return true;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (!listOpen) {
      if (c == '(') {
        listOpen = true;
        if (!call->name && !token.empty()) {
          call->name = token;
          token.clear();
        }
      } else {
        token += c;
      }
    } else if (c == '=' && !key) {
      key = token;
      token.clear();
    } else if (c == ';' || c == ')') {
      endParameter();
      if (c == ')') listOpen = false;
    } else {
      token += c;
    }
  }
  return false;
}

Value argumentOf(const Call& call) {
  // A call without a list passes an empty value, a single bare parameter passes as itself
  // ("${f(x)}" hands over "x"), and two or more pass as the whole dictionary.
  if (!call.parameters) return Value();
  const Dictionary& parameters = *call.parameters;
  if (parameters.size() == 1) {
    const auto& [key, value] = *parameters.begin();
    return value.isNull() ? key : Value();
  }
  return Value(parameters);
}

// Whether the text reads as one plain decimal number of the predicate language.
bool isPlainNumber(const std::string& text) {
  // The sign counts only when something follows it, and digits are required on both sides of a
  // dot: "-3" and "10.5" pass, while "-", ".5", "5." and "10.5.3" do not.
  std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  const std::size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digitsStart) return false;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == fraction) return false;
  }
  return i == text.size();
}

// A result written into the rule's text: always a single value.
std::string inlineLiteral(const Value& result) {
  // A string such as "10.5" goes in without quotes, so the predicate sees a number; a string such
  // as "10.5.3" takes the literal path below.
  if (result.isString() && isPlainNumber(result.asString())) return result.asString();
  return platform::Predicate::literalForValue(result);
}

// The quote character of the quoted text that `position` lies inside, or 0.
char openQuoteAt(const std::string& text, std::size_t position) {
  // Scans from the start of the text each time, since quoting depends on everything before
  // `position`. Earlier results are already in that text; their quotes are escaped by
  // quotedTextContent, and a backslash inside quotes skips the next character here, so they do not
  // end the quoted text early.
  char quote = 0;
  for (std::size_t i = 0; i < position; ++i) {
    const char c = text[i];
    if (quote == 0) {
      if (c == '"' || c == '\'') quote = c;
    } else if (c == '\\') {
      ++i;
    } else if (c == quote) {
      quote = 0;
    }
  }
  return quote;
}

// A result written inside a rule's quoted text ('${f}'): its text with every
// quote and backslash escaped, so that it stays inside that one text.
std::string quotedTextContent(const Value& result) {
  const std::string text = result.isString() ? result.asString() : inlineLiteral(result);
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '\'' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

const std::shared_ptr<platform::Class>& QNRuleChecker::runtimeClass() {
  // Built once, on first use; the language makes this initialisation thread-safe. Only kvoValues
  // gets a setter: functions is given out as a new list, so changing that list leaves functions_
  // as it was.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNRuleChecker>("QNRuleChecker", platform::Class::root())
          .property("functions", "T@\"NSMutableArray\",&",
                    [](const QNRuleChecker& checker) {
                      platform::Array list;
                      for (const auto& function : checker.functions()) list.emplace_back(function);
                      return Value(std::move(list));
                    })
          .property("kvoValues", "T@\"NSDictionary\",&", &QNRuleChecker::kvoValues,
                    [](QNRuleChecker& checker, const Value& value) { checker.setKvoValues(value); })
          .commit();
  return cls;
}

std::shared_ptr<QNRuleChecker> QNRuleChecker::sharedChecker() {
  // Its functions keep facts of the host they were made on (the OS version,
  // the main bundle); tests get a fresh checker with each fresh host.
  static platform::NoDestructor<platform::SharedInstanceSlot<QNRuleChecker>> slot;
  return slot->get([] { return ruleCheckerWithDefaultFunctions(true); });
}

QNRuleChecker::Functions QNRuleChecker::defaultFunctions() {
  // The order matters where two functions share an identifier or a key path prefix, as lookups
  // take the first match.
  return {QNRuleCheckerVersionFunction::function(),    QNRuleCheckerSysCtlFunction::function(),
          QNRuleCheckerObjCFunction::function(),       QNRuleCheckerApplicationFunction::function(),
          QNRuleCheckerFilesystemFunction::function(), QNRuleCheckerIOKitFunction::function()};
}

std::shared_ptr<QNRuleChecker> QNRuleChecker::ruleCheckerWithDefaultFunctions(
    bool withDefaultFunctions) {
  auto checker = std::make_shared<QNRuleChecker>();
  if (withDefaultFunctions) checker->addFunctions(defaultFunctions());
  return checker;
}

// Makes sure the class is committed before a key is looked up on a checker.
QNRuleChecker::QNRuleChecker() { runtimeClass(); }

void QNRuleChecker::addFunction(std::shared_ptr<QNRuleCheckerFunction> function) {
  // Nulls are dropped because the lookups call through each entry without a check.
  if (!function) return;
  std::lock_guard<std::mutex> lock(mutex_);
  functions_.push_back(std::move(function));
}

void QNRuleChecker::addFunctions(const Functions& functions) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& function : functions) {
    if (function) functions_.push_back(function);
  }
}

std::shared_ptr<QNRuleCheckerFunction> QNRuleChecker::functionForIdentifier(
    const std::optional<std::string>& name) const {
  if (!name) return nullptr;
  // The first match wins, so a function added later does not replace an earlier one with the same
  // identifier.
  for (const auto& function : functions()) {
    if (function->functionID() == *name) return function;
  }
  return nullptr;
}

std::string QNRuleChecker::preprocessCheckRule(const std::string& rule,
                                               Dictionary* variables) const {
  // Works in two modes. With `variables`, a result is stored there and the text gets "$fnc0",
  // "$fnc1" and so on, so its content is never parsed as predicate text; without, the result is
  // written into the text itself.
  std::string text = rule;
  if (variables) *variables = Dictionary();
  long index = 0;
  std::size_t searchStart = 0;
  for (;;) {
    const std::size_t start = text.find("${", searchStart);
    if (start == std::string::npos) break;
    Call call;
    // An unterminated call ends the work: it stays in the text as written, and calls before it
    // remain replaced.
    if (!scanCall(text, start, &call)) {
      platform::log(platform::format("Unterminated function: %@", text.substr(start)));
      break;
    }
    Value result;
    if (std::shared_ptr<QNRuleCheckerFunction> function = functionForIdentifier(call.name)) {
      // The second argument tells the function whether its result is to be written into the text.
      result = function->resultFor(argumentOf(call), variables == nullptr);
    } else if (call.parameters) {
      // The fallback serves only calls whose name matches no function; a known function that
      // answers nothing gets NULL below.
      const auto fallback = call.parameters->find(Value(kQNRuleCheckerFallbackValueKey));
      if (fallback != call.parameters->end()) result = fallback->second;
    }
    std::string replacement;
    if (!result) {
      // An empty result takes no variable, yet index still advances: if the second of three calls
      // is empty, the text holds $fnc0, NULL and $fnc2.
      replacement = "NULL";
    } else if (variables) {
      replacement = platform::format("$fnc%ld", index);
      (*variables)[Value(platform::format("fnc%ld", index))] = std::move(result);
    } else if (openQuoteAt(text, start) != 0) {
      // Within quotes a literal with quotes of its own would end the surrounding text, so only the
      // escaped content goes in.
      replacement = quotedTextContent(result);
    } else {
      replacement = inlineLiteral(result);
    }
    // Covers everything from "$" to "}": for "${a}" at 0, end is 3 and 4 characters are replaced.
    text.replace(start, call.end - start + 1, replacement);
    ++index;
    // The search goes on behind the replacement, so a "${" inside a result is not expanded as
    // another call.
    searchStart = start + replacement.size();
  }
  return text;
}

bool QNRuleChecker::runCheck(const std::optional<std::string>& rule,
                             std::optional<Error>* exception) {
  // Without a rule the answer is false and `exception` is left untouched, as the reset comes
  // after.
  if (!rule) return false;
  if (exception) exception->reset();
  Dictionary variables;
  const std::string processed = preprocessCheckRule(*rule, &variables);
  Error failure;
  // Stays empty when the text does not parse or the evaluation fails, which keeps a failure apart
  // from a rule that is false.
  std::optional<bool> outcome;
  if (std::shared_ptr<platform::Predicate> predicate =
          platform::Predicate::predicateWithFormat(processed, &failure)) {
    // Capturing `this` is enough because the resolver is a local that serves the evaluate call
    // below.
    const platform::Predicate::KeyPathResolver resolver = [this](std::string_view keyPath,
                                                                 Value* value, Error* error) {
      return lookUpKeyPath(keyPath, value, error);
    };
    // The checker itself is the evaluated object. If no shared_ptr owns it, lock() gives a null
    // pointer instead of throwing, as shared_from_this would.
    outcome = predicate->evaluate(Value(weak_from_this().lock()), resolver, variables, &failure);
  }
  if (outcome) return *outcome;
  // A failed rule also answers false, so only `exception` lets the caller tell the two apart.
  platform::log(platform::format("%s: caught exception: %@",
                                 "-[QNRuleChecker runCheck:errorOccured:]",
                                 failure.localizedDescription()));
  if (exception) *exception = std::move(failure);
  return false;
}

Value QNRuleChecker::computeFunction(const std::string& expression, Error* error) {
  // Only the calls' results count here; any text around them is ignored. A call with an empty
  // result adds no variable, so it gives an empty value.
  if (expression.starts_with("$")) {
    Dictionary variables;
    preprocessCheckRule(expression, &variables);
    // With two results there is no telling which one is meant, so the answer is empty; this is
    // logged only, and `error` stays as it was.
    if (variables.size() > 1) {
      platform::log(
          platform::format("Error processing function (more than one result): %@", expression));
      return Value();
    }
    return variables.empty() ? Value() : variables.begin()->second;
  }
  return valueForKeyPath(expression, error);
}

bool QNRuleChecker::lookUpKey(std::string_view key, Value* value, Error* error) const {
  const Value extra = kvoValues();
  // The extra values come first and so hide a property of the same name. Testing contains, not the
  // value, lets a stored null count as found.
  if (extra.isDictionary() && extra.contains(Value(key))) {
    *value = extra[Value(key)];
    return true;
  }
  Error failure;
  *value = platform::valueForKey(*this, key, &failure);
  // Success is read from the empty error domain, since an empty value may be a property's real
  // value.
  if (failure.domain().empty()) return true;
  if (error) *error = std::move(failure);
  return false;
}

bool QNRuleChecker::lookUpKeyPath(std::string_view keyPath, Value* value, Error* error) const {
  const std::size_t dot = keyPath.find('.');
  if (dot != std::string_view::npos) {
    // For "a.b.c" the prefix is "a", and the function with that prefix receives "b.c" undivided.
    // Its answer is final even when empty: the lookups below are not tried.
    const std::string_view prefix = keyPath.substr(0, dot);
    for (const auto& function : functions()) {
      if (function->functionKeyPathPrefix() == prefix) {
        *value = function->resultFor(Value(keyPath.substr(dot + 1)), false);
        return true;
      }
    }
  }
  const Value extra = kvoValues();
  // The whole path may itself be a key, so "a.b" is tried undivided before it is split at the
  // first dot.
  if (extra.isDictionary() && extra.contains(Value(keyPath))) {
    *value = extra[Value(keyPath)];
    return true;
  }
  // Without a dot, substr(0, npos) is the whole path, and the lookup is complete after this.
  if (!lookUpKey(keyPath.substr(0, dot), value, error)) return false;
  if (dot == std::string_view::npos) return true;
  Error failure;
  // The rest goes into a local because *value is the object being walked; it is replaced only on
  // success. After a failure *value still holds the first key's value, so callers must go by the
  // returned bool.
  Value rest = platform::valueForKeyPath(*value, keyPath.substr(dot + 1), &failure);
  if (!failure.domain().empty()) {
    if (error) *error = std::move(failure);
    return false;
  }
  *value = std::move(rest);
  return true;
}

Value QNRuleChecker::valueForKey(std::string_view key, Error* error) const {
  Value value;
  // An empty answer may be a real empty value or a failure; only `error` tells which.
  return lookUpKey(key, &value, error) ? value : Value();
}

Value QNRuleChecker::valueForKeyPath(std::string_view keyPath, Error* error) const {
  Value value;
  return lookUpKeyPath(keyPath, &value, error) ? value : Value();
}

QNRuleChecker::Functions QNRuleChecker::functions() const {
  // Returns a copy, so a caller can loop and call functions while others add to the list, without
  // the risk of a function deadlocking by coming back to this checker.
  std::lock_guard<std::mutex> lock(mutex_);
  return functions_;
}

void QNRuleChecker::setFunctions(Functions functions) {
  // Replaces the whole list; entries must not be null, since the lookups call through them
  // unchecked.
  std::lock_guard<std::mutex> lock(mutex_);
  functions_ = std::move(functions);
}

Value QNRuleChecker::kvoValues() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kvoValues_;
}

void QNRuleChecker::setKvoValues(Value kvoValues) {
  // Replaces all extra values at once. A value that is no dictionary is kept, but lookUpKey and
  // lookUpKeyPath pass over it.
  std::lock_guard<std::mutex> lock(mutex_);
  kvoValues_ = std::move(kvoValues);
}

// Evaluates rules: predicates (platform::Predicate's language) that may hold
// function calls "${name(key=value;key2=value2)}". Every call is run and
// replaced before the predicate is built; the predicate is then evaluated
// against the checker, whose key paths reach the functions by their prefixes
// ("version.os") and the caller's extra values (`kvoValues`, "item.version").
//
// The call syntax is an exchange format of the catalog and is parsed exactly:
// quotes ' and " (not nested), "\" making the next character plain,
// parameters "key=value" separated by ";", a parameter without "=" given
// without a value. A call with one parameter without a value hands its
// function that text; a call with several parameters (or none, "()") the
// dictionary; a call without a list nothing.
//
// Rules come from outside the program, so the predicate language is closed
// (no code runs) and call results are bound as variables ($fnc0, $fnc1, ...)
// rather than written into the text. Where a caller asks for the results in
// the text (inline mode) each is written as one literal value of the
// language, never as syntax.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Class.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

// The parameter whose value replaces a call of a function that does not exist.
QN_KIT_EXPORT extern const char kQNRuleCheckerFallbackValueKey[];  // "fallbackValue"

class QN_KIT_EXPORT QNRuleChecker : public platform::Object {
 public:
  using Functions = std::vector<std::shared_ptr<QNRuleCheckerFunction>>;

  // Made on first use with the default functions; lives for the process.
  static std::shared_ptr<QNRuleChecker> sharedChecker();
  // New instances of "version", "sysctl", "objc", "application",
  // "filesystem" and "iokit", in this order.
  static Functions defaultFunctions();
  static std::shared_ptr<QNRuleChecker> ruleCheckerWithDefaultFunctions(bool withDefaultFunctions);

  // The class that key-value coding knows the checker by: its properties
  // `functions` and `kvoValues` are the checker's own keys.
  static const std::shared_ptr<platform::Class>& runtimeClass();

  QNRuleChecker();

  void addFunction(std::shared_ptr<QNRuleCheckerFunction> function);
  void addFunctions(const Functions& functions);
  // The first function, in list order, whose identifier equals the name
  // exactly; null for none or no name.
  std::shared_ptr<QNRuleCheckerFunction> functionForIdentifier(
      const std::optional<std::string>& name) const;

  // The rule with every call replaced. With `variables` (variables mode) the
  // dictionary is made anew and each result is bound there as "fncN" and
  // written "$fncN"; without it (inline mode) each result is written as a
  // literal. A call without a result is written NULL in both modes. An
  // unterminated call is logged and leaves the rest of the text as it is.
  std::string preprocessCheckRule(const std::string& rule, platform::Dictionary* variables) const;

  // The rule's outcome. A failure (a text that does not parse, an unknown
  // key or variable, operands that cannot be compared) answers NO, is logged
  // and handed back through `exception`. A nil rule answers NO and leaves
  // `exception` alone.
  bool runCheck(const std::optional<std::string>& rule, std::optional<platform::Error>* exception);

  // The value of one call ("${...}", also several: then nil with a log line)
  // or of one key path. A key nothing answers gives nil and the error.
  platform::Value computeFunction(const std::string& expression, platform::Error* error = nullptr);

  // Key look-ups as rules see them. A key path "<prefix>.<rest>" goes to the
  // first function with that prefix (its answer is final, nil included);
  // otherwise the `kvoValues` entry under the whole path; otherwise the
  // first component through valueForKey and the rest through key-value
  // coding. valueForKey answers the `kvoValues` entry, else the checker's own
  // property, else nil with the undefined-key error.
  platform::Value valueForKey(std::string_view key, platform::Error* error = nullptr) const;
  platform::Value valueForKeyPath(std::string_view keyPath, platform::Error* error = nullptr) const;

  Functions functions() const;
  void setFunctions(Functions functions);
  // A dictionary with text keys, or nil.
  platform::Value kvoValues() const;
  void setKvoValues(platform::Value kvoValues);

 private:
  bool lookUpKey(std::string_view key, platform::Value* value, platform::Error* error) const;
  bool lookUpKeyPath(std::string_view keyPath, platform::Value* value,
                     platform::Error* error) const;

  mutable std::mutex mutex_;  // the two properties are atomic
  Functions functions_;
  platform::Value kvoValues_;
};

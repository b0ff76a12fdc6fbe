// One function that rules can call: by a call in the rule text
// ("${name(key=value;...)}") under its identifier, and, when it has a
// key-path prefix, by a key path "<prefix>.<rest>".
//
// A function's argument is nil, a text, or a parameter dictionary of texts
// whose values are texts or the null marker (a parameter given without a
// value). `returnString` asks for a result that can stand in the rule's text;
// functions that cannot honour it answer their object anyway.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerFunction : public platform::Object {
 public:
  using FunctionBlock = std::function<platform::Value(
      QNRuleCheckerFunction& function, const platform::Value& argument, bool returnString)>;

  // A new function made by the plain initialiser (no identifier, no prefix,
  // no callback).
  static std::shared_ptr<QNRuleCheckerFunction> function();
  // A function whose work is the callback.
  static std::shared_ptr<QNRuleCheckerFunction> functionWithFunctionID(
      std::string functionID, std::optional<std::string> keyPathPrefix, FunctionBlock block);

  QNRuleCheckerFunction() = default;
  QNRuleCheckerFunction(std::string functionID, std::optional<std::string> keyPathPrefix,
                        FunctionBlock block);

  // The callback's answer (called with this function, the argument and the
  // flag), or nil without a callback. Subclasses do their own work.
  virtual platform::Value resultFor(const platform::Value& argument, bool returnString);

  std::string functionID() const;
  void setFunctionID(std::string functionID);
  // nil: reachable only by calls.
  std::optional<std::string> functionKeyPathPrefix() const;
  void setFunctionKeyPathPrefix(std::optional<std::string> prefix);
  FunctionBlock functionBlock() const;
  void setFunctionBlock(FunctionBlock block);

 private:
  mutable std::mutex mutex_;  // the three properties are atomic
  std::string functionID_;
  std::optional<std::string> functionKeyPathPrefix_;
  FunctionBlock functionBlock_;
};

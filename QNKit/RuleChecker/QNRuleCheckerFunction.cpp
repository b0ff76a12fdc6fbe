/*
 * Holds a function's identifier, key-path prefix and callback, and answers a call by running the
 * callback. Every accessor takes the same mutex and passes its value by copy or move, so no
 * reference to guarded state leaves the lock. Each property is consistent by itself, but reading
 * two of them in turn is not one atomic step.
 */
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"

#include <utility>

std::shared_ptr<QNRuleCheckerFunction> QNRuleCheckerFunction::function() {
  return std::make_shared<QNRuleCheckerFunction>();
}

std::shared_ptr<QNRuleCheckerFunction> QNRuleCheckerFunction::functionWithFunctionID(
    std::string functionID, std::optional<std::string> keyPathPrefix, FunctionBlock block) {
  return std::make_shared<QNRuleCheckerFunction>(std::move(functionID), std::move(keyPathPrefix),
                                                 std::move(block));
}

QNRuleCheckerFunction::QNRuleCheckerFunction(std::string functionID,
                                             std::optional<std::string> keyPathPrefix,
                                             FunctionBlock block) {
  // The setters lock the mutex one after another, which works because none of them is called with
  // it already held.
  setFunctionID(std::move(functionID));
  setFunctionKeyPathPrefix(std::move(keyPathPrefix));
  setFunctionBlock(std::move(block));
}

platform::Value QNRuleCheckerFunction::resultFor(const platform::Value& argument,
                                                 bool returnString) {
  // Takes a copy under the lock and calls it after the lock is released. The mutex is not
  // recursive, so a callback that reads or sets this function's properties would otherwise
  // deadlock. The copy also keeps the callable alive if another thread replaces it during the
  // call.
  const FunctionBlock block = functionBlock();
  return block ? block(*this, argument, returnString) : platform::Value();
}

std::string QNRuleCheckerFunction::functionID() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return functionID_;
}

void QNRuleCheckerFunction::setFunctionID(std::string functionID) {
  std::lock_guard<std::mutex> lock(mutex_);
  functionID_ = std::move(functionID);
}

std::optional<std::string> QNRuleCheckerFunction::functionKeyPathPrefix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return functionKeyPathPrefix_;
}

void QNRuleCheckerFunction::setFunctionKeyPathPrefix(std::optional<std::string> prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  functionKeyPathPrefix_ = std::move(prefix);
}

QNRuleCheckerFunction::FunctionBlock QNRuleCheckerFunction::functionBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return functionBlock_;
}

void QNRuleCheckerFunction::setFunctionBlock(FunctionBlock block) {
  std::lock_guard<std::mutex> lock(mutex_);
  functionBlock_ = std::move(block);
}

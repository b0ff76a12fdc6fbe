// Runs a compiled script: the run handler (explicit, or the top-level
// statements) or a named handler with positional arguments. A handler answers
// its `return` value, else the result of its last statement. Commands inside
// `tell application` blocks (and outside them, to the default target) go to
// the installed application-scripting host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/script/AppleEventDescriptor.h"
#include "platform/script/ScriptSyntax.h"

namespace platform::scriptsyntax {

struct RunFailure {
  std::int32_t number = 0;
  std::string message;
  std::optional<ScriptSourceRange> range;
  std::string applicationName;
};

// Calls of handlers deeper than this fail with a stack overflow, and so does
// evaluation nested deeper than kMaxEvaluationDepth (blocks and compound
// expressions across all calls), which keeps the native stack small.
inline constexpr int kMaxCallDepth = 100;
inline constexpr int kMaxEvaluationDepth = 400;

// The work one run may do, so that no script (a few lines can double a text
// or call handlers 2^40 times) exhausts time or memory: evaluation steps
// (each statement, expression and item that `&` copies counts one) and the
// length of any one text it makes. Past either the run ends with
// kScriptTooMuchWorkError, naming the limit.
inline constexpr std::uint64_t kMaxRunSteps = 100'000;
inline constexpr std::size_t kMaxRunTextBytes = std::size_t{1} << 20;

// `handlerName` empty runs the run handler. Fills `result` (null when the
// script answers nothing) or `failure`.
bool runProgram(const Program& program, const std::string& handlerName,
                const std::vector<AppleEventDescriptor::Ptr>& arguments,
                const AppleEventDescriptor::Ptr& defaultTarget, AppleEventDescriptor::Ptr* result,
                RunFailure* failure);

}  // namespace platform::scriptsyntax

/*
 * Runs a parsed program by walking its syntax tree. runProgram makes one Interpreter per run; run
 * picks the top-level statements or a handler, block and statement carry out statements, and eval
 * computes expressions and goes through call for handler calls. Each call has its own Frame of
 * variables and latest result, while an Environment passed down the blocks carries the tell,
 * ignoring and timeout settings. A failure is stored in the failure member and unwinds as false or
 * Flow::Fail. Limits on call depth, nesting and total steps bound the run.
 */
#include "platform/script/ScriptInterpreter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace platform::scriptsyntax {
namespace {

using Ptr = AppleEventDescriptor::Ptr;
using Fields = std::vector<std::pair<std::string, Ptr>>;

// Tells real text from values that merely have a string form, because `&` and negation treat the
// two differently.
bool isText(const AppleEventDescriptor& d) {
  switch (d.descriptorType()) {
    case kDescTypeUnicodeText:
    case kDescTypeUTF8Text:
    case kDescTypeUTF16Text:
    case kDescTypeText:
    case kDescTypeCString:
    case kDescTypePString:
      return true;
    default:
      return false;
  }
}

// The user fields of a record ('usrf' label / value pairs).
Fields fieldsOf(const AppleEventDescriptor& record) {
  Fields fields;
  auto list = record.descriptorForKeyword(kDescKeyUserRecordFields);
  if (!list) return fields;
  // Items are numbered from 1 and come in pairs, the label at i and its value at i + 1. A last
  // label without a value is left out: of 3 items only the first pair is read.
  for (std::size_t i = 1; i + 1 <= list->numberOfItems(); i += 2) {
    auto label = list->descriptorAtIndex(i)->stringValue();
    auto value = list->descriptorAtIndex(i + 1);
    if (label && value) fields.emplace_back(*label, value);
  }
  return fields;
}

// How a value is written in a script, for messages.
std::string literalText(const AppleEventDescriptor& d) {
  if (isText(d)) return "\"" + d.stringValue().value_or("") + "\"";
  switch (d.descriptorType()) {
    case kDescTypeList: {
      std::string out = "{";
      for (std::size_t i = 1; i <= d.numberOfItems(); ++i) {
        if (i > 1) out += ", ";
        out += literalText(*d.descriptorAtIndex(i));
      }
      return out + "}";
    }
    case kDescTypeRecord: {
      std::string out = "{";
      bool first = true;
      for (const auto& [label, value] : fieldsOf(d)) {
        out += (first ? "" : ", ") + label + ":" + literalText(*value);
        first = false;
      }
      return out + "}";
    }
    case kDescTypeTrue:
      return "true";
    case kDescTypeFalse:
      return "false";
    case kDescTypeNull:
      return "null";
    default:
      if (auto text = d.stringValue()) return *text;
      return "«data " + descTypeString(d.descriptorType()) + "»";
  }
}

// What one handler call owns: its variables and the value of its latest statement, which becomes
// the answer when the body ends without a return.
struct Frame {
  std::map<std::string, Ptr> variables;
  Ptr result;
};

// Where commands go: the innermost `tell`, `ignoring` and `with timeout`.
struct Environment {
  std::string application;
  bool ignoring = false;
  // Stays 0 when no `with timeout` encloses the command.
  double timeout = 0;
};

// Normal goes on to the next statement, Return leaves all enclosing blocks of the handler, and
// Fail ends the whole run with the failure already recorded.
enum class Flow { Normal, Return, Fail };

class Interpreter {
 public:
  Interpreter(const Program& program, Ptr defaultTarget)
      : program_(program), defaultTarget_(std::move(defaultTarget)) {}

  bool run(const std::string& handlerName, const std::vector<Ptr>& arguments, Ptr* result) {
    // A declared run handler takes precedence: it is called below, and the top-level statements
    // are then not executed.
    if (handlerName.empty() && !findHandler("run")) {
      Frame frame;
      // A normal end and a return are treated alike, since both leave the answer in the frame.
      if (block(program_.run, frame, Environment{}) == Flow::Fail) return false;
      *result = frame.result;
      return true;
    }
    return call(handlerName.empty() ? "run" : handlerName, arguments, std::nullopt, result);
  }

  // Meaningful only after run has answered false.
  RunFailure failure;

 private:
  const Handler* findHandler(const std::string& name) const {
    for (const auto& handler : program_.handlers) {
      if (handler.name == name) return &handler;
    }
    return nullptr;
  }

  // Answers false so that a caller can record the failure and leave in one statement. A later call
  // replaces what an earlier one recorded.
  bool fail(std::int32_t number, std::string message, std::optional<ScriptSourceRange> range,
            std::string application = {}) {
    failure = {number, std::move(message), range, std::move(application)};
    return false;
  }

  // Runs a handler in a fresh frame, so it sees its parameters but none of the caller's variables.
  // True with a null result means that the handler answered nothing.
  bool call(const std::string& name, const std::vector<Ptr>& arguments,
            std::optional<ScriptSourceRange> range, Ptr* result) {
    const Handler* handler = findHandler(name);
    if (!handler && name == "run") {
      // The top-level statements are the run handler; it takes no arguments.
      handler = &implicitRun();
    }
    if (!handler) {
      return fail(kScriptHandlerNotFoundError,
                  "«script» doesn't understand the \"" + name + "\" message.", range);
    }
    // Must come before the parameters are bound, since that loop indexes them by argument. One
    // text given to a handler foo of two parameters reads: {"a"} doesn't match the parameters {x,
    // y} for foo.
    if (arguments.size() != handler->parameters.size()) {
      std::string given = "{";
      for (std::size_t i = 0; i < arguments.size(); ++i)
        given += (i ? ", " : "") + literalText(*arguments[i]);
      std::string expected = "{";
      for (std::size_t i = 0; i < handler->parameters.size(); ++i) {
        expected += (i ? ", " : "") + handler->parameters[i];
      }
      // A call within the script is blamed on its own range; a call from outside has none and is
      // blamed on the handler's.
      return fail(kScriptWrongArgumentCountError,
                  given + "} doesn't match the parameters " + expected + "} for " + name + ".",
                  range ? range : std::optional(handler->range));
    }
    // Tested before the depth is raised, so at most kMaxCallDepth handlers are active at once.
    if (depth_ >= kMaxCallDepth) return fail(kScriptStackOverflowError, "Stack overflow.", range);
    Frame frame;
    for (std::size_t i = 0; i < arguments.size(); ++i)
      frame.variables[handler->parameters[i]] = arguments[i];
    ++depth_;
    // The default Environment keeps the caller's tell, ignoring and timeout out of the handler;
    // its commands go to the default target unless it has a tell of its own.
    const Flow flow = block(handler->body, frame, Environment{});
    --depth_;
    if (flow == Flow::Fail) return false;
    *result = frame.result;
    return true;
  }

  const Handler& implicitRun() {
    // Built once and then kept, because call holds a pointer to it while the body runs, and that
    // body may itself call run again.
    if (!implicitRun_) {
      implicitRun_.emplace();
      implicitRun_->name = "run";
      implicitRun_->body = program_.run;
    }
    return *implicitRun_;
  }

  // Counts one level of nesting while it lives; false when too deep.
  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    // Counting down in the destructor keeps the depth right on each early return.
    ~Nesting() { --depth_; }
    bool tooDeep() const { return depth_ > kMaxEvaluationDepth; }

   private:
    int& depth_;
  };

  // Counts `units` of work; false (and the run's failure) past the limit.
  bool spend(std::uint64_t units, std::optional<ScriptSourceRange> range) {
    // The count covers the whole run and never goes down, so it also stops scripts that call a
    // great deal without nesting deeply.
    steps_ += units;
    if (steps_ <= kMaxRunSteps) return true;
    return fail(kScriptTooMuchWorkError,
                "The script did too much work: more than " + std::to_string(kMaxRunSteps) +
                    " steps (the step limit).",
                range);
  }

  Flow block(const std::vector<Stmt>& stmts, Frame& frame, const Environment& env) {
    // Blocks and expressions share one counter, because they recurse into each other on the same
    // native stack.
    Nesting nesting(nesting_);
    if (nesting.tooDeep()) {
      fail(kScriptStackOverflowError, "Stack overflow.",
           stmts.empty() ? std::nullopt : std::optional(stmts[0].range));
      return Flow::Fail;
    }
    for (const auto& s : stmts) {
      const Flow flow = statement(s, frame, env);
      // Passed up unchanged, so a return inside a tell leaves the handler and not just the tell.
      if (flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
  }

  Flow statement(const Stmt& s, Frame& frame, const Environment& env) {
    if (!spend(1, s.range)) return Flow::Fail;
    Ptr value;
    switch (s.kind) {
      case StmtKind::Set:
        if (!eval(s.exprs[0], frame, value, /*allowNothing=*/true)) return Flow::Fail;
        // A call that answered nothing stores null here, and reading the variable later fails as
        // not defined.
        frame.variables[s.name] = value;
        frame.result = value;
        return Flow::Normal;
      case StmtKind::Return:
        // A bare return leaves value null, which clears the result of earlier statements.
        if (!s.exprs.empty() && !eval(s.exprs[0], frame, value, true)) return Flow::Fail;
        frame.result = value;
        return Flow::Return;
      case StmtKind::Error:
        raise(s, frame);
        return Flow::Fail;
      case StmtKind::Tell: {
        // Only the copy changes, so the outer target holds again after the block, while ignoring
        // and timeout carry over into it.
        Environment inner = env;
        if (!text(s.exprs[0], frame, inner.application)) return Flow::Fail;
        return block(s.body, frame, inner);
      }
      case StmtKind::Ignoring: {
        Environment inner = env;
        inner.ignoring = true;
        return block(s.body, frame, inner);
      }
      case StmtKind::Timeout: {
        Environment inner = env;
        if (!eval(s.exprs[0], frame, value)) return Flow::Fail;
        auto seconds = value->coerceToDescriptorType(kDescTypeFloat64);
        if (!seconds) {
          fail(kScriptCoercionError, "Can't make " + literalText(*value) + " into type number.",
               s.exprs[0].range);
          return Flow::Fail;
        }
        inner.timeout = seconds->doubleValue();
        return block(s.body, frame, inner);
      }
      case StmtKind::Command:
        return command(s, frame, env) ? Flow::Normal : Flow::Fail;
      case StmtKind::Expression:
        if (!eval(s.exprs[0], frame, value, true)) return Flow::Fail;
        frame.result = value;
        return Flow::Normal;
    }
    return Flow::Normal;
  }

  // `error [message] [number n]`: always fails.
  void raise(const Stmt& s, Frame& frame) {
    std::string message = "An error has occurred.";
    std::int32_t number = kScriptUserError;
    // The message is stored before the number and either may be absent; next is the index of the
    // one to read. With a number alone, that is exprs[0].
    std::size_t next = 0;
    Ptr value;
    if (s.hasMessage) {
      // If the message cannot be evaluated, that failure stands in place of the script's own
      // error.
      if (!eval(s.exprs[next], frame, value)) return;
      message = value->stringValue().value_or(literalText(*value));
      ++next;
    }
    if (s.hasNumber) {
      if (!eval(s.exprs[next], frame, value)) return;
      auto n = value->coerceToDescriptorType(kDescTypeSInt32);
      if (!n) {
        fail(kScriptCoercionError, "Can't make " + literalText(*value) + " into type integer.",
             s.exprs[next].range);
        return;
      }
      number = n->int32Value();
      // Number 5 without a message gives "An error of type 5 has occurred."
      if (!s.hasMessage) message = fmt::format("An error of type {} has occurred.", number);
    }
    fail(number, message, s.range);
  }

  bool command(const Stmt& s, Frame& frame, const Environment& env) {
    ApplicationScriptingRequest request;
    request.applicationName = env.application;
    // The default target is used only when no application is named. With neither, the request
    // carries no serial number and the choice is left to the host.
    if (env.application.empty() && defaultTarget_) {
      request.processSerialNumber = defaultTarget_->processSerialNumberValue();
    }
    request.command = s.command;
    request.ignoresResponses = env.ignoring;
    request.timeout = env.timeout;
    // The texts are evaluated before the request goes out, so one that fails means nothing is
    // sent.
    if (s.command == ApplicationScriptingCommand::SetCurrentPane) {
      if (!text(s.exprs[0], frame, request.parameters["pane"])) return false;
    } else if (s.command == ApplicationScriptingCommand::RevealAnchor) {
      if (!text(s.exprs[0], frame, request.parameters["anchor"]) ||
          !text(s.exprs[1], frame, request.parameters["pane"])) {
        return false;
      }
    }
    ApplicationScriptingReply reply = ApplicationScripting::host()->handleRequest(request);
    // The reply is dropped, errors included. Clearing the result keeps an older value from passing
    // for the command's answer.
    if (env.ignoring) {
      frame.result = nullptr;
      return true;
    }
    if (reply.errorNumber != 0) {
      return fail(reply.errorNumber, reply.errorMessage, s.range, env.application);
    }
    frame.result = reply.result;
    return true;
  }

  // Evaluates an expression that must have a string form; other values are a coercion error. out
  // is written only on success.
  bool text(const Expr& e, Frame& frame, std::string& out) {
    Ptr value;
    if (!eval(e, frame, value)) return false;
    auto string = value->stringValue();
    if (!string)
      return fail(kScriptCoercionError, "Can't make " + literalText(*value) + " into type text.",
                  e.range);
    out = *string;
    return true;
  }

  // Evaluates; a value is required unless `allowNothing` (a handler may answer nothing).
  bool eval(const Expr& e, Frame& frame, Ptr& out, bool allowNothing = false) {
    Nesting nesting(nesting_);
    if (nesting.tooDeep()) return fail(kScriptStackOverflowError, "Stack overflow.", e.range);
    if (!spend(1, e.range)) return false;
    switch (e.kind) {
      case ExprKind::Text:
        out = AppleEventDescriptor::descriptorWithString(e.text);
        return true;
      case ExprKind::Integer:
        out = AppleEventDescriptor::descriptorWithInt32(e.integer);
        return true;
      case ExprKind::Real:
        out = AppleEventDescriptor::descriptorWithDouble(e.real);
        return true;
      case ExprKind::Boolean:
        out = AppleEventDescriptor::descriptorWithDescriptorType(
            e.boolean ? kDescTypeTrue : kDescTypeFalse, {});
        return true;
      case ExprKind::Variable: {
        auto found = frame.variables.find(e.text);
        // The null test covers variables set from a handler that answered nothing; without it a
        // null would reach code that dereferences the value.
        if (found == frame.variables.end() || !found->second) {
          return fail(kScriptUndefinedVariableError, "The variable " + e.text + " is not defined.",
                      e.range);
        }
        out = found->second;
        return true;
      }
      case ExprKind::Call: {
        std::vector<Ptr> arguments(e.children.size());
        for (std::size_t i = 0; i < e.children.size(); ++i) {
          // Arguments are evaluated from left to right in the caller's frame, and each must have a
          // value.
          if (!eval(e.children[i], frame, arguments[i])) return false;
        }
        if (!call(e.text, arguments, e.range, &out)) return false;
        // A null is accepted for set, return and plain expression statements, which pass
        // allowNothing; elsewhere the value is about to be used.
        if (!out && !allowNothing) {
          return fail(kScriptUndefinedVariableError,
                      "The result of " + e.text + "() is not defined.", e.range);
        }
        return true;
      }
      case ExprKind::List: {
        out = AppleEventDescriptor::listDescriptor();
        for (const auto& child : e.children) {
          Ptr item;
          if (!eval(child, frame, item)) return false;
          out->insertDescriptor(*item, 0);
        }
        return true;
      }
      case ExprKind::Record: {
        Fields fields;
        for (std::size_t i = 0; i < e.children.size(); ++i) {
          Ptr item;
          if (!eval(e.children[i], frame, item)) return false;
          // Relies on one label for each child, which the codec checks when it loads compiled
          // data.
          fields.emplace_back(e.labels[i], std::move(item));
        }
        out = AppleEventDescriptor::recordWithUserFields(fields);
        return true;
      }
      case ExprKind::Concat: {
        // out holds the left side so far, so a & b & c first joins a with b and then the outcome
        // with c.
        if (!eval(e.children[0], frame, out)) return false;
        for (std::size_t i = 1; i < e.children.size(); ++i) {
          Ptr right;
          if (!eval(e.children[i], frame, right) || !concatenate(out, *right, e.range))
            return false;
        }
        return true;
      }
      case ExprKind::Negate:
        return negate(e, frame, out);
    }
    return false;
  }

  bool negate(const Expr& e, Frame& frame, Ptr& out) {
    Ptr value;
    if (!eval(e.children[0], frame, value)) return false;
    // The smallest 32-bit integer has no positive counterpart in its type, so -2147483648 goes on
    // to the real branch and gives 2147483648.0.
    if (value->descriptorType() == kDescTypeSInt32 &&
        value->int32Value() != std::numeric_limits<std::int32_t>::min()) {
      out = AppleEventDescriptor::descriptorWithInt32(-value->int32Value());
      return true;
    }
    // Text is refused even when it reads as a number, so negating "5" is an error.
    auto real = isText(*value) ? nullptr : value->coerceToDescriptorType(kDescTypeFloat64);
    if (!real)
      return fail(kScriptCoercionError, "Can't make " + literalText(*value) + " into type number.",
                  e.range);
    out = AppleEventDescriptor::descriptorWithDouble(-real->doubleValue());
    return true;
  }

  // `&`: text joins text, lists join lists, records merge (the left field
  // wins), anything else makes a list of both sides.
  bool concatenate(Ptr& left, const AppleEventDescriptor& right, ScriptSourceRange range) {
    // The left side picks the rule: text & list gives text, while list & text gives a list.
    if (isText(*left)) {
      std::string joined = left->stringValue().value_or("");
      auto append = [&](const std::string& item) {
        // Subtracting from the limit avoids a sum that could overflow, and min keeps the
        // difference from wrapping below zero. With a limit of 10 and 8 bytes joined, an item of 2
        // bytes fits and one of 3 fails.
        if (item.size() > kMaxRunTextBytes - std::min(joined.size(), kMaxRunTextBytes)) {
          return fail(kScriptTooMuchWorkError,
                      "The script did too much work: a text longer than " +
                          std::to_string(kMaxRunTextBytes) + " bytes (the text size limit).",
                      range);
        }
        joined += item;
        return true;
      };
      if (right.isList()) {
        // Paid before the loop, so a long list costs by its items and not as one step.
        if (!spend(right.numberOfItems(), range)) return false;
        for (std::size_t i = 1; i <= right.numberOfItems(); ++i) {
          auto item = right.descriptorAtIndex(i)->stringValue();
          if (!item || right.descriptorAtIndex(i)->isList()) {
            return fail(kScriptCoercionError,
                        "Can't make " + literalText(right) + " into type text.", range);
          }
          if (!append(*item)) return false;
        }
      } else {
        auto item = right.stringValue();
        if (!item)
          return fail(kScriptCoercionError, "Can't make " + literalText(right) + " into type text.",
                      range);
        if (!append(*item)) return false;
      }
      // left is pointed at a new descriptor, so a variable that shares the old one keeps its
      // value.
      left = AppleEventDescriptor::descriptorWithString(joined);
      return true;
    }
    if (left->isRecord()) {
      if (!right.isRecord()) {
        return fail(kScriptCoercionError, "Can't make " + literalText(right) + " into type record.",
                    range);
      }
      Fields fields = fieldsOf(*left);
      if (!spend(fields.size() + right.numberOfItems(), range)) return false;
      for (auto& field : fieldsOf(right)) {
        auto same = [&](const auto& f) { return f.first == field.first; };
        // fields grows as the loop goes, so a label repeated within the right record is taken
        // once. {a:1} & {a:2, b:3} gives {a:1, b:3}.
        if (std::none_of(fields.begin(), fields.end(), same)) fields.push_back(std::move(field));
      }
      left = AppleEventDescriptor::recordWithUserFields(fields);
      return true;
    }
    // A copy: the left side may be a variable's value.
    if (!spend(left->numberOfItems() + right.numberOfItems(), range)) return false;
    auto list = left->isList() ? std::static_pointer_cast<AppleEventDescriptor>(left->copy())
                               : left->coerceToDescriptorType(kDescTypeList);
    // A list on the right is opened up, so {1} & {2, 3} gives {1, 2, 3}; any other value goes in
    // as one item.
    if (right.isList()) {
      for (std::size_t i = 1; i <= right.numberOfItems(); ++i)
        list->insertDescriptor(*right.descriptorAtIndex(i), 0);
    } else {
      list->insertDescriptor(right, 0);
    }
    left = list;
    return true;
  }

  // A reference, so the program must outlive the interpreter; Script::run holds a shared pointer
  // to it meanwhile.
  const Program& program_;
  Ptr defaultTarget_;
  // Counts active handler calls, while nesting_ counts active blocks and expressions; both fall
  // again as these end, unlike steps_.
  int depth_ = 0;
  int nesting_ = 0;
  std::uint64_t steps_ = 0;
  // Empty until run is called by name in a program that declares no such handler.
  std::optional<Handler> implicitRun_;
};

}  // namespace

bool runProgram(const Program& program, const std::string& handlerName,
                const std::vector<Ptr>& arguments, const Ptr& defaultTarget, Ptr* result,
                RunFailure* failure) {
  // A new interpreter for each run starts the step count at 0 and carries no variables over from
  // an earlier run.
  Interpreter interpreter(program, defaultTarget);
  // A local answer keeps the caller's result untouched when the run fails. Both output pointers
  // may be null.
  Ptr answer;
  if (!interpreter.run(handlerName, arguments, &answer)) {
    if (failure) *failure = interpreter.failure;
    return false;
  }
  if (result) *result = answer;
  return true;
}

}  // namespace platform::scriptsyntax

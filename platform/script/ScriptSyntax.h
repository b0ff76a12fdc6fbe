// The compiled form of a script: a tree of handlers, statements and
// expressions. The parser makes it from source, the codec turns it into bytes
// and back, the interpreter runs it. Names of variables, handlers and
// parameters are kept lower-cased (the language ignores case in names);
// record labels keep the spelling they were written with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/script/ApplicationScripting.h"
#include "platform/script/ScriptErrors.h"

namespace platform::scriptsyntax {

enum class ExprKind : std::uint8_t {
  Text,      // text
  Integer,   // integer
  Real,      // real
  Boolean,   // boolean
  Variable,  // name
  Call,      // name, children = arguments
  List,      // children
  Record,    // labels, children = values
  Concat,    // children[0] & children[1]
  Negate,    // -children[0]
};
inline constexpr std::uint8_t kLastExprKind = std::uint8_t(ExprKind::Negate);

struct Expr {
  ExprKind kind = ExprKind::Text;
  ScriptSourceRange range;
  std::string text;  // text literal, variable or handler name
  std::int32_t integer = 0;
  double real = 0;
  bool boolean = false;
  std::vector<std::string> labels;
  std::vector<Expr> children;
};

enum class StmtKind : std::uint8_t {
  Set,         // name, exprs[0]
  Return,      // exprs: none or the value
  Error,       // exprs: message then number, as `hasMessage` / `hasNumber` say
  Tell,        // exprs[0] application name, body
  Ignoring,    // body (ignoring application responses)
  Timeout,     // exprs[0] seconds, body
  Command,     // command, exprs = its parameters in order (pane; anchor, pane)
  Expression,  // exprs[0]
};
inline constexpr std::uint8_t kLastStmtKind = std::uint8_t(StmtKind::Expression);

struct Stmt {
  StmtKind kind = StmtKind::Expression;
  ScriptSourceRange range;
  std::string name;
  ApplicationScriptingCommand command = ApplicationScriptingCommand::Activate;
  bool hasMessage = false;
  bool hasNumber = false;
  std::vector<Expr> exprs;
  std::vector<Stmt> body;
};

struct Handler {
  std::string name;
  ScriptSourceRange range;
  std::vector<std::string> parameters;
  std::vector<Stmt> body;
};

struct Program {
  std::vector<Handler> handlers;
  std::vector<Stmt> run;  // the top-level statements: the implicit run handler
};

// How many expressions a statement of each kind carries; the codec and the
// interpreter both rely on it.
inline std::size_t expectedExprCount(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::Set:
    case StmtKind::Tell:
    case StmtKind::Timeout:
    case StmtKind::Expression:
      return 1;
    case StmtKind::Return:
      return stmt.exprs.empty() ? 0 : 1;
    case StmtKind::Error:
      return std::size_t(stmt.hasMessage) + std::size_t(stmt.hasNumber);
    case StmtKind::Ignoring:
      return 0;
    case StmtKind::Command:
      switch (stmt.command) {
        case ApplicationScriptingCommand::SetCurrentPane:
          return 1;
        case ApplicationScriptingCommand::RevealAnchor:
          return 2;
        default:
          return 0;
      }
  }
  return 0;
}

// Nesting deeper than this is refused when compiling and when loading, so
// that walking the tree never runs out of stack.
inline constexpr int kMaxNestingDepth = 64;

}  // namespace platform::scriptsyntax

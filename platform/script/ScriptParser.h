// Source text to syntax tree. The grammar (names and keywords ignore case):
//
//   script     := { handler | statement } ; statements form the run handler
//   handler    := "on" name [ "(" [ name { "," name } ] ")" ] EOL block "end" [ name ]
//   statement  := "set" name "to" expr
//               | "return" [ expr ]
//               | "error" [ expr ] [ "number" expr ]
//               | "tell" "application" expr ( "to" statement | EOL block "end" [ "tell" ] )
//               | "ignoring" "application" "responses" EOL block "end" [ "ignoring" ]
//               | "with" "timeout" "of" expr ( "seconds" | "second" ) EOL block "end" [ "timeout" ]
//               | "activate" | "quit" | "restart"
//               | "set" "current" "pane" "to" pane
//               | "reveal" "anchor" expr "of" pane
//               | expr
//   pane       := "pane" [ "id" ] expr
//   expr       := unary { "&" unary }
//   unary      := "-" unary | primary
//   primary    := string | number | "true" | "false" | name [ "(" [ expr { "," expr } ] ")" ]
//               | "(" expr ")" | "{" [ expr { "," expr } ] "}" | "{" label ":" expr { "," label ":"
//               expr } "}"
//
// Strings are written in double quotes with the escapes \" \\ \n \r \t;
// comments run from "--" to the end of the line or sit between "(*" and "*)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/script/ScriptSyntax.h"

namespace platform::scriptsyntax {

struct CompileFailure {
  std::int32_t number = kScriptSyntaxError;
  std::string message;
  ScriptSourceRange range;
};

// Fills `program`, or `failure` with the first error found.
bool parseScript(std::string_view source, Program* program, CompileFailure* failure);

}  // namespace platform::scriptsyntax

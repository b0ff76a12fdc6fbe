// The compiled form as bytes: a short signature, a format version, then the
// syntax tree. Reading checks every count, kind and nesting level, so damaged
// or foreign bytes are refused rather than run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/Value.h"
#include "platform/script/ScriptSyntax.h"

namespace platform::scriptsyntax {

Data encodeProgram(const Program& program);

// Whether the bytes begin with the compiled form's signature.
bool hasCompiledSignature(std::span<const std::uint8_t> bytes);

// nullopt when the bytes are not a well-formed compiled script.
std::optional<Program> decodeProgram(std::span<const std::uint8_t> bytes);

}  // namespace platform::scriptsyntax

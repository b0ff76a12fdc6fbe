// Compile-and-run of a piece of script source with its result as plain values.
#pragma once

#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"

namespace QNAppleScriptTools {

// Runs the source in the calling thread and answers its result converted by
// QNAppleEventDescriptorTools::parseDescriptor, or nil. The error information
// of a failed compile or run goes to `errorInfo` (when given) and the answer
// is nil. The error output is read after the run whatever it held before, so
// a caller that passes one must clear it first.
QN_KIT_EXPORT platform::Value executeAndParse(const std::string& source,
                                              platform::Value* errorInfo = nullptr);

}  // namespace QNAppleScriptTools

// Exchanging the implementations of two table-dispatched methods of a class,
// so that a replacement can wrap the original (which it then reaches under the
// replacement's own name).
#pragma once

#include <memory>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Class.h"

namespace QNMethodSwizzle {

// The same as the next form with |cls| as the second class.
QN_KIT_EXPORT void isExchangeImplementationsForClass(const std::shared_ptr<platform::Class>& cls,
                                                     std::string_view targetSelector,
                                                     std::string_view replacementSelector);

// Makes |cls| answer |targetSelector| with the implementation of
// |replacementSelector| of |secondClass|, and |replacementSelector| with the
// target's former implementation. A target that |cls| only inherits is
// overridden in |cls|, leaving the superclass alone; a target of |cls|'s own is
// exchanged in place (and with it the second class's method). Nothing happens
// when either method is unknown.
QN_KIT_EXPORT void isExchangeImplementationsForClass(
    const std::shared_ptr<platform::Class>& cls, std::string_view targetSelector,
    std::string_view replacementSelector, const std::shared_ptr<platform::Class>& secondClass);

}  // namespace QNMethodSwizzle

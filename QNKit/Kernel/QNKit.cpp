/*
 * Answers the framework's version as a constant string.
 */
#include "QNKit/Kernel/QNKit.h"

std::string QNKit::version() { return "1.0"; }

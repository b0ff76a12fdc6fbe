// Marks the symbols QNKit exports; everything else stays hidden.
#pragma once

#define QN_KIT_EXPORT __attribute__((visibility("default")))

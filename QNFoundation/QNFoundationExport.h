// Marks the symbols QNFoundation exports; everything else stays hidden.
#pragma once

#define QN_FOUNDATION_EXPORT __attribute__((visibility("default")))

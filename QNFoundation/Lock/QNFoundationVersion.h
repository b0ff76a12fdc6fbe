// Version symbols of the QNFoundation library.
#pragma once

#include "QNFoundation/QNFoundationExport.h"

extern "C" {
QN_FOUNDATION_EXPORT extern const double QNFoundationVersionNumber;
QN_FOUNDATION_EXPORT extern const unsigned char QNFoundationVersionString[];
}

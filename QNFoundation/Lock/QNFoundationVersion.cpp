/*
 * Defines the version number and version string that the header declares.
 */
#include "QNFoundation/Lock/QNFoundationVersion.h"

extern "C" {
const double QNFoundationVersionNumber = 1.0;
const unsigned char QNFoundationVersionString[] =
    "@(#)PROGRAM:QNFoundation  PROJECT:QNFoundation-1\n";
}

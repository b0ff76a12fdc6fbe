// What QNKit does when a program loads it, run from one explicit call made by
// the program's entry (never from static initialisers, whose order across
// libraries is not defined). Runs once; later calls do nothing.
#pragma once

#include "QNKit/QNKitExport.h"

QN_KIT_EXPORT void QNKitRunLoadHooks();

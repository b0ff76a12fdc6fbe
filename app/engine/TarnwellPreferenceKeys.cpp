#include "app/engine/TarnwellPreferenceKeys.h"

const char kTarnwellPrefsPuckBindToMouseButton[] = "PuckBindToMouseButton";

/*
 * Holds the literal strings behind the preference key constants, so every reader and writer of a
 * setting shares one spelling. Some strings differ from the constant's name, as "PuckActionLeft"
 * does from kTarnwellPrefsPuckActionCodeLeft. Changing a string leaves a value already saved under
 * the old one unread.
 */
#include "app/engine/TarnwellPreferenceKeys.h"

const char kTarnwellPrefsMouseWheelSwitchingEnabled[] = "SwitchSpacesWithHorizontalMouseWheel";
const char kTarnwellPrefsMouseWheelSwitchingReverseDirection[] =
    "ReverseMouseWheelSwitchingDirection";
const char kTarnwellPrefsNavigatorEnabled[] = "NavigatorEnabled";
const char kTarnwellPrefsPuckEnabled[] = "PuckEnabled";
const char kTarnwellPrefsPuckShowLabels[] = "PuckShowLabels";
const char kTarnwellPrefsAutoOpenGuidedTour[] = "AutoOpenGuidedTour";
const char kTarnwellPrefsNavigatorScreenBorderSensitivity[] = "BorderSensitivity";
const char kTarnwellPrefsNavigatorNearBorderDelay[] = "NavigatorNearBorderDelay";
const char kTarnwellPrefsPuckBindToMouseButton[] = "PuckBindToMouseButton";
const char kTarnwellPrefsPuckActionCodeLeft[] = "PuckActionLeft";
const char kTarnwellPrefsPuckActionCodeRight[] = "PuckActionRight";
const char kTarnwellPrefsPuckActionCodeTop[] = "PuckActionTop";
const char kTarnwellPrefsPuckActionCodeBottom[] = "PuckActionBottom";

// The application's user-defaults keys. The preferences (app/shell/TWPrefs.h)
// register their initial values and bind each one to an engine setter; the
// engine writes one of them itself (the learned puck button).
#pragma once

// Booleans.
extern const char kTarnwellPrefsMouseWheelSwitchingEnabled[];           // not registered
extern const char kTarnwellPrefsMouseWheelSwitchingReverseDirection[];  // not registered
extern const char kTarnwellPrefsNavigatorEnabled[];
extern const char kTarnwellPrefsPuckEnabled[];
extern const char kTarnwellPrefsPuckShowLabels[];
// Set until the user has reached the guided tour's last step.
extern const char kTarnwellPrefsAutoOpenGuidedTour[];
// Numbers: sensitivity -100 to 100 (not registered); delay in seconds, 0 to 1.25.
extern const char kTarnwellPrefsNavigatorScreenBorderSensitivity[];
extern const char kTarnwellPrefsNavigatorNearBorderDelay[];
// The puck button binding (an integer number, 0-4; 6 learns the next button).
extern const char kTarnwellPrefsPuckBindToMouseButton[];
// TarnwellActionCode of each puck segment.
extern const char kTarnwellPrefsPuckActionCodeLeft[];
extern const char kTarnwellPrefsPuckActionCodeRight[];
extern const char kTarnwellPrefsPuckActionCodeTop[];
extern const char kTarnwellPrefsPuckActionCodeBottom[];

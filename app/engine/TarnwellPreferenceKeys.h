// User-defaults keys the engine writes itself; the preferences bind them back
// into the engine's setters.
#pragma once

// The puck button binding (an integer number, 0-4; 6 learns the next button).
extern const char kTarnwellPrefsPuckBindToMouseButton[];

// The "TWPrefs" interface description of the main bundle: the preferences
// window with its toolbar of four panes, the container of the panes, and
// the three option panels with their controls, bound to their defaults keys.
#pragma once

// Registers the description with the main bundle (once per bundle).
void TWPrefsRegisterInterface();

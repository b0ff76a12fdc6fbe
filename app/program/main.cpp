// Tarnwell: the menu-bar utility on the simulated desktop.
#include "app/program/TarnwellApplicationMain.h"

int main(int argc, char** argv) { return TarnwellApplicationMain(argc, argv); }

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: fontconfig's caches, and the D-Bus connection SDL opens
// for the window, live until exit by design.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

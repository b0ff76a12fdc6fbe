// Settings of the leak checker for sanitizer builds of the helper program
// (linked into its executables only; a release build never asks for them).
//
// fontconfig keeps its patterns behind offset-encoded pointers, which the leak
// checker cannot follow: the fonts of the progress window read as leaks, and
// the helper's exit status would report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

// A program that does nothing, built as the project's programs are: its
// Info.plist embedded in its ".info_plist" section and signed by the build.
int main() { return 0; }

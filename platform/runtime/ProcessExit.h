// Ending the process from its main thread while other threads may still be
// at work (a catalog check, a download, a pool worker).
//
// `exit` would run the static destructors and the at-exit handlers of every
// library (OpenSSL frees its tables, ICU's data goes) while those threads
// are still inside them, and the process crashes on its way out. Nothing of
// ours needs them: what must last is written while the application
// terminates, before this is called. So standard output and error are
// flushed and the process ends at once; in a build with the leak checker, the check
// that `exit` would have run runs first.
#pragma once

namespace platform {

[[noreturn]] void exitProcess(int status);

}  // namespace platform

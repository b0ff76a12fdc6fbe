// Writes that fail say so instead of ending the process. By default a write
// past the file-size limit (RLIMIT_FSIZE, `ulimit -f`) raises SIGXFSZ and a
// write to a pipe or socket whose reader has gone raises SIGPIPE, and either
// ends the process without a word, leaving half a file behind. Once caught
// here the write answers EFBIG or EPIPE, and its caller says what failed.
//
// The signal is caught by a handler that does nothing rather than ignored:
// exec puts caught signals back to their default, so the programs this
// process starts behave as usual (an ignored signal would stay ignored in
// them). A disposition the process set already is left alone.
#pragma once

namespace platform {

// For SIGXFSZ or SIGPIPE, process-wide and for good; safe to call again and
// from any thread.
void catchWriteSignal(int signal);

}  // namespace platform

// Process-wide start of the platform layer.
#pragma once

namespace platform {

// Marks the calling thread as the main thread (its run loop becomes the main
// run loop, served by the main dispatch queue). Programs call it first thing in
// main(); test programs call it from their main() before any test runs.
void initialize();

// True on the thread that called initialize().
bool isMainThread();

}  // namespace platform

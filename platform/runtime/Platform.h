// Process-wide start of the platform layer.
#pragma once

namespace platform {

// Marks the calling thread as the main thread. Programs call it first thing in
// main(); test programs call it from their main() before any test runs.
void initialize();

// True on the thread that called initialize().
bool isMainThread();

}  // namespace platform

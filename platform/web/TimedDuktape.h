// Duktape as the page host uses it: Debian's configuration with the
// execution time-out check switched on. Debian builds its library without
// it, so a script looping without allocating or calling the host could
// never be stopped; the build compiles the same release's source (shipped
// by duktape-dev) with this header in front (platform/CMakeLists.txt).
// Include this header instead of <duktape.h>.
#pragma once

#include <duk_config.h>

#if !defined(DUK_USE_INTERRUPT_COUNTER)
#define DUK_USE_INTERRUPT_COUNTER
#endif
#if !defined(DUK_USE_EXEC_TIMEOUT_CHECK)
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) tarnwell_duktape_time_is_up(udata)
#endif

#include <duktape.h>

#ifdef __cplusplus
extern "C" {
#endif

// Asked now and then while a script runs, with the heap's user data: true
// makes the script throw a RangeError, and keep throwing until it has left
// the engine. Defined by the page host.
duk_bool_t tarnwell_duktape_time_is_up(void* udata);

#ifdef __cplusplus
}
#endif

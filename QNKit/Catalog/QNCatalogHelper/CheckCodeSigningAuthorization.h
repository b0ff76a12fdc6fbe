// The catalog helper's parent check, run before anything else: the helper
// serves only an application signed by the same signer as the helper itself.
// It looks at the running parent (the file /proc/<ppid>/exe runs, with a
// process descriptor held so the identifier cannot pass to another process
// meanwhile), never at a program found by path, and at every entry of the
// bundle that program lies in.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Whether the process `parent` (this process's parent) passes; its path when
// it could be found. Logs why it fails.
bool parentPassesCodeSignatureCheck(pid_t parent, std::optional<std::string>* path);

// Returns (the parent's process identifier) only when the parent passed;
// otherwise logs and exits with status 1 (a failure, so whoever started the
// helper sees it).
pid_t CheckCodeSigningAuthorization();

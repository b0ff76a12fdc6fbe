// A bundle's entries as its code directory seals them (CodeDirectory.h):
// read for signing, and compared with a signature's for a check.
//
// Everything is read through descriptors held from the bundle's folder
// down: each name is opened once, relative to its folder's descriptor, with
// O_PATH | O_NOFOLLOW (so no link is followed and no device opened), and
// what that descriptor is decides its kind; a file is read through that same
// object (reopened by /proc/self/fd), a folder listed through it. The walk
// goes depth first, each folder's names in byte order, and stops at the
// bounds of CodeDirectory.h.
//
// Failures are kOSStatusErrorDomain errors with the code-signing statuses
// of StaticCode.h: kCodeSignatureBadObjectFormat for an entry that is no
// file, folder or link; kCodeSignatureInfoPlistFailed when Contents/Info.plist
// is not as sealed; kCodeSignatureFailed for any other entry added, missing
// or changed, a bound passed or an entry that cannot be read.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "platform/core/Error.h"
#include "platform/security/CodeDirectory.h"

namespace platform {

// Every entry of the bundle whose folder is `bundle`, but its signature
// file, with each file's digest.
std::optional<std::vector<CodeEntry>> sealBundleEntries(int bundle, Error* error);

// Whether the bundle's entries are exactly the directory's. `checked`, when
// given, is a file already found to be the directory's executable (the one
// a process runs): the same file met in the bundle is not read again.
bool checkBundleEntries(int bundle, const CodeDirectory& directory, const struct stat* checked,
                        Error* error);

}  // namespace platform

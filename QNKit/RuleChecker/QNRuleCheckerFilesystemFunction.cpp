/*
 * Answers questions about a file or a preference from a parameter dictionary, choosing the work by
 * its "do" text. Preference questions are settled first and need no file. For the rest, filePath
 * builds one path from the parameters, with the application function's look-up locating a named
 * bundle, and the chosen operation reads that path. Apart from the yes-or-no questions, whatever
 * cannot be found or read comes back as nil.
 */
#include "QNKit/RuleChecker/QNRuleCheckerFilesystemFunction.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "QNKit/NSCategories/QNURLTransforms.h"
#include "QNKit/RuleChecker/QNRuleCheckerApplicationFunction.h"
#include "platform/core/URL.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PreferenceDomains.h"

using platform::Value;

namespace {

// An absolute path wins over the bundle parameters when both are given. Otherwise "bundlePath" is
// joined to the folder of the application named by "bundleID", or to the host's folder when no
// identifier is given. A named application that is not installed yields no path; the host is not
// used in its place, so a rule never gets facts about the wrong bundle.
std::optional<std::filesystem::path> filePath(const Value& argument) {
  if (std::optional<std::string> absolute = argument["absPath"].stringIfString())
    return std::filesystem::path(*absolute);
  const std::optional<std::string> inBundle = argument["bundlePath"].stringIfString();
  if (!inBundle) return std::nullopt;
  std::optional<std::filesystem::path> folder;
  if (std::optional<std::string> identifier = argument["bundleID"].stringIfString()) {
    if (std::optional<std::string> path =
            QNRuleCheckerApplicationFunction::pathForApplication(*identifier))
      folder = *path;
  } else if (std::shared_ptr<platform::Bundle> main = platform::Bundle::mainBundle()) {
    folder = main->bundlePath();
  }
  if (!folder) return std::nullopt;
  return *folder / *inBundle;
}

// A digest that could not be computed becomes nil, so a rule can tell it from a digest text.
Value hexDigest(const std::filesystem::path& path, bool sha1) {
  const platform::URL url = platform::URL::fileURLWithPath(path.string());
  std::optional<std::string> hex =
      sha1 ? QNTransforms::sha1Digest(url) : QNTransforms::md5Digest(url);
  return hex ? Value(std::move(*hex)) : Value();
}

}  // namespace

std::shared_ptr<QNRuleCheckerFilesystemFunction> QNRuleCheckerFilesystemFunction::function() {
  return std::make_shared<QNRuleCheckerFilesystemFunction>();
}

QNRuleCheckerFilesystemFunction::QNRuleCheckerFilesystemFunction()
    : QNRuleCheckerFunction("filesystem", std::nullopt, nullptr) {}

Value QNRuleCheckerFilesystemFunction::resultFor(const Value& argument, bool returnString) {
  (void)returnString;
  if (!argument.isDictionary()) return Value();
  const std::optional<std::string> what = argument["do"].stringIfString();
  if (!what) return Value();

  if (*what == "prefsExists" || *what == "prefsValue") {
    const std::optional<std::string> identifier = argument["bundleID"].stringIfString();
    const std::optional<std::string> key = argument["key"].stringIfString();
    // Stays nil when the identifier or the key is missing or not a text, so "prefsExists" then
    // answers false and "prefsValue" nil.
    Value preference;
    if (identifier && key)
      preference = platform::PreferenceDomains::valueForKey(*key, *identifier,
                                                            platform::PreferencesHost::Any);
    if (*what == "prefsExists") return Value(static_cast<bool>(preference));
    return preference;
  }

  const std::optional<std::filesystem::path> path = filePath(argument);
  // The error_code overloads report file system failures here instead of throwing, which keeps an
  // unreadable path from ending the evaluation with an exception.
  std::error_code ec;
  // Tested before the path check below, since a file that cannot be located is a plain false for
  // this question but nil for the others.
  if (*what == "exists") return Value(path && std::filesystem::exists(*path, ec));
  if (!path) return Value();
  if (*what == "size") {
    // Folders and devices have no size to report and give nil, as does a file whose size cannot be
    // read after this test.
    if (!std::filesystem::is_regular_file(*path, ec)) return Value();
    const std::uintmax_t size = std::filesystem::file_size(*path, ec);
    return ec ? Value() : Value(static_cast<std::uint64_t>(size));
  }
  if (*what == "date") {
    struct stat info {};
    if (::stat(path->c_str(), &info) != 0) return Value();
    // Joins seconds and nanoseconds into one number and moves it from the Unix epoch to the
    // platform's reference date. With tv_sec 100 and tv_nsec 500000000 the sum before the
    // subtraction is 100.5. stat follows symbolic links, so the date is that of the link's target.
    const double seconds = static_cast<double>(info.st_mtim.tv_sec) +
                           static_cast<double>(info.st_mtim.tv_nsec) / 1e9 -
                           platform::kUnixToReferenceDate;
    return Value(platform::Date{seconds});
  }
  // The digest is streamed: a rule naming a large file must not fill memory.
  // Only regular files: a device such as /dev/zero never ends, a pipe may
  // never answer.
  if ((*what == "sha1sum" || *what == "md5sum") && !std::filesystem::is_regular_file(*path, ec))
    return Value();
  if (*what == "sha1sum") return hexDigest(*path, true);
  if (*what == "md5sum") return hexDigest(*path, false);
  return Value();
}

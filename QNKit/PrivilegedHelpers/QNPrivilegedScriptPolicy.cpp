#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptPolicy.h"

#include <errno.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/Catalog/QNCatalogScriptSupport.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"

namespace fs = std::filesystem;
using platform::Value;

namespace {

// `path` lies strictly below `root` (both absolute and normal).
bool strictlyBelow(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return p != path.end() && !p->empty();
}

std::vector<fs::path> pathsOf(const Value& list) {
  std::vector<fs::path> out;
  if (!list.isArray()) return out;
  for (const Value& item : list.asArray()) {
    if (item.isString() && fs::path(item.asString()).is_absolute()) {
      out.push_back(fs::path(item.asString()).lexically_normal());
    }
  }
  return out;
}

std::vector<std::string> urlKeysOf(std::int64_t operation) {
  switch (operation) {
    case kQNCatalogScriptOperationRemove:
    case kQNCatalogScriptOperationTrash:
    case kQNCatalogScriptOperationTouch:
    case kQNCatalogScriptOperationChangeOwnership:
    case kQNCatalogScriptOperationChangeMode:
      return {"URL"};
    case kQNCatalogScriptOperationMove:
    case kQNCatalogScriptOperationCopy:
    case kQNCatalogScriptOperationReplace:
      return {"fromURL", "toURL"};
    case kQNCatalogScriptOperationSaveOwnerAndGroup:
      return {"fromURL"};
    case kQNCatalogScriptOperationApplyOwnerAndGroup:
      return {"toURL"};
    default:
      return {};
  }
}

bool isBookkeeping(std::int64_t operation) {
  return operation == kQNCatalogScriptOperationWaitForQuit ||
         (operation >= kQNCatalogScriptOperationUpdateProgressField &&
          operation <= kQNCatalogScriptOperationSetKeyValueStorage);
}

}  // namespace

QNPrivilegedScriptPolicy::QNPrivilegedScriptPolicy(std::vector<fs::path> installRoots,
                                                   std::vector<fs::path> tools)
    : tools_(std::move(tools)) {
  for (fs::path& root : installRoots) {
    if (!root.is_absolute()) continue;
    // Compared by component: without a trailing "/".
    auto bare = [](fs::path p) {
      p = p.lexically_normal();
      return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
    };
    roots_.push_back(bare(root));
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(root, ec);
    resolvedRoots_.push_back(ec ? roots_.back() : bare(resolved));
  }
  for (fs::path& tool : tools_) tool = tool.lexically_normal();
}

QNPrivilegedScriptPolicy QNPrivilegedScriptPolicy::fromJobProperties(
    const platform::Dictionary& properties) {
  auto entry = [&](const char* key) {
    auto found = properties.find(Value(key));
    return found == properties.end() ? Value() : found->second;
  };
  return QNPrivilegedScriptPolicy(pathsOf(entry(kQNPrivilegedHelperInstallRootsKey)),
                                  pathsOf(entry(kQNPrivilegedHelperToolsKey)));
}

bool QNPrivilegedScriptPolicy::isInsideInstallRoots(const fs::path& path) const {
  if (!path.is_absolute()) return false;
  const fs::path written = path.lexically_normal();
  if (written.filename().empty()) return false;  // a folder named with a trailing "/"
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(written.parent_path(), ec);
  if (ec) return false;
  const fs::path resolved = (folder / written.filename()).lexically_normal();
  auto below = [](const fs::path& p, const std::vector<fs::path>& roots) {
    return std::any_of(roots.begin(), roots.end(),
                       [&](const fs::path& root) { return strictlyBelow(p, root); });
  };
  return below(written, roots_) && below(resolved, resolvedRoots_);
}

std::optional<std::string> QNPrivilegedScriptPolicy::refusal(const Value& step) const {
  const Value code = step.isDictionary() ? step[Value("operation")] : Value();
  if (!code.isInteger() || code.isBool()) return "a step without an operation";
  const std::int64_t operation = code.integerValue();
  if (isBookkeeping(operation)) return std::nullopt;

  if (operation == kQNCatalogScriptOperationExecuteTool) {
    const Value tool = step[Value("arg1")];
    const bool known = tool.isString() && fs::path(tool.asString()).is_absolute() &&
                       std::find(tools_.begin(), tools_.end(),
                                 fs::path(tool.asString()).lexically_normal()) != tools_.end();
    if (!known) return "a tool that is not one of the catalog's";
    const Value arguments = step[Value("arg2")];
    if (arguments.isArray()) {
      for (const Value& argument : arguments.asArray()) {
        if (!argument.isString()) return "a tool argument that is no text";
        const std::string& text = argument.asString();
        if (!text.empty() && text.front() == '/' && !isInsideInstallRoots(text)) {
          return "a tool argument outside the install roots: " + text;
        }
      }
    } else if (arguments && !arguments.isNull()) {
      return "tool arguments that are no list";
    }
    return std::nullopt;
  }

  const std::vector<std::string> keys = urlKeysOf(operation);
  if (keys.empty())
    return "an operation not carried out as root (" + std::to_string(operation) + ")";
  for (const std::string& key : keys) {
    const std::optional<fs::path> path =
        qncatalogscript::filePath(qncatalogscript::urlFromStep(step, key.c_str()));
    if (!path) return "a step without its file (" + key + ")";
    if (!isInsideInstallRoots(*path)) return "an item outside the install roots: " + path->string();
  }
  return std::nullopt;
}

std::optional<platform::Error> QNPrivilegedScriptPolicy::check(const platform::Array& steps,
                                                               std::size_t* refusedIndex) const {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (std::optional<std::string> why = refusal(steps[i])) {
      if (refusedIndex) *refusedIndex = i;
      return platform::Error(std::string(platform::kPOSIXErrorDomain), EPERM,
                             Value::dictionary({{Value(platform::kLocalizedDescriptionKey),
                                                 Value("Refused to run step " + std::to_string(i) +
                                                       " as root: " + *why)}}));
    }
  }
  return std::nullopt;
}

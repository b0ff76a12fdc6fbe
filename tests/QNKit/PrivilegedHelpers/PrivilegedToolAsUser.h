// Shared by the tests that run the privileged tool as root for an ordinary
// user who owns the staging folder (the installing user): the fixture, the
// steps they send and what they look at afterwards.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PrivilegedToolFixture.h"
#include "platform/security/CodeSigner.h"
#include "platform/storage/PropertyList.h"

namespace privilegedtest::asuser {

using platform::Array;
using platform::Value;

inline void writeFile(const fs::path& p, const std::string& text, mode_t mode = 0644) {
  std::ofstream(p) << text;
  ::chmod(p.c_str(), mode);
}

inline struct stat statusOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

inline std::string textOf(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below `folder` (links not followed) whose text holds `secret`.
inline std::vector<fs::path> filesHolding(const fs::path& folder, const std::string& secret) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::error_code ec;
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
        textOf(entry.path()).find(secret) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

inline Value chownStep(const fs::path& p, std::int64_t uid, std::int64_t gid,
                       bool recursive = false) {
  return step(12, {{Value("URL"), url(p)},
                   {Value("arg1"), Value(uid)},
                   {Value("arg2"), Value(gid)},
                   {Value("arg3"), Value(recursive)}});
}
inline Value chmodStep(const fs::path& p, std::int64_t mode) {
  return step(13, {{Value("URL"), url(p)}, {Value("arg1"), Value(mode)}});
}
inline Value toolStep(const std::string& tool, std::initializer_list<const char*> arguments) {
  Array list;
  for (const char* argument : arguments) list.emplace_back(argument);
  return step(8, {{Value("arg1"), Value(tool)},
                  {Value("arg2"), Value(std::move(list))},
                  {Value("arg3"), Value(Array{Value(0)})}});
}
inline Value replaceStep(const fs::path& with, const fs::path& item) {
  return step(
      6,
      {{Value("fromURL"), url(with)}, {Value("toURL"), url(item)}, {Value("arg1"), Value(true)}});
}
// A copy that gives the copy its new folder's owner.
inline Value copyStep(const fs::path& from, const fs::path& to, bool atomic = false) {
  return step(5, {{Value("fromURL"), url(from)},
                  {Value("toURL"), url(to)},
                  {Value("arg1"), Value(true)},
                  {Value("arg2"), Value(atomic)}});
}
inline Value touchStep(const fs::path& p) { return step(7, {{Value("URL"), url(p)}}); }

inline bool refused(const Value& reply) {
  return reply[Value("success")] == Value(false) &&
         reply[Value("error")].asString().find("Refused to run step") != std::string::npos;
}

// A bundle with `identifier` (and `version` unless empty), signed by the
// tests' signer (or not), its program saying `words`.
inline void makeBundle(const fs::path& bundle, const std::string& identifier,
                       const std::string& words, bool sign = true,
                       const std::string& version = {}) {
  fs::create_directories(bundle / "Contents/MacOS");
  writeFile(bundle / "Contents/MacOS/Program", words, 0755);
  const std::string versionEntry =
      version.empty() ? "" : "<key>CFBundleVersion</key><string>" + version + "</string>";
  writeFile(bundle / "Contents/Info.plist",
            "<plist><dict><key>CFBundleIdentifier</key><string>" + identifier +
                "</string><key>CFBundleExecutable</key><string>Program</string>" + versionEntry +
                "</dict></plist>");
  if (!sign) return;
  platform::Error error;
  ASSERT_TRUE(platform::CodeSigner::sign(bundle.string(), identifier, "Program",
                                         qnkittest::testSigner().identity(), &error))
      << error.description();
}

inline void giveTreeTo(const fs::path& top, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(top.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
  }
}

// A folder for tools the job names, on a way only root writes wherever the
// clone lies (the test's own folder is in the shared /tmp): made in the first
// of a few folders of the system whose way is root's alone, and removed with
// what it holds when the scope ends.
class ScopedToolsFolder {
 public:
  ScopedToolsFolder() {
    for (const char* base : {"/run", "/var/lib", "/"}) {
      if (!isRootsAlone(base)) continue;
      std::string pattern = (fs::path(base) / "qnpriv-tools-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) continue;
      path_ = pattern;
      ::chmod(path_.c_str(), 0755);
      return;
    }
  }
  ~ScopedToolsFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScopedToolsFolder(const ScopedToolsFolder&) = delete;
  ScopedToolsFolder& operator=(const ScopedToolsFolder&) = delete;
  // Empty when no such folder could be made.
  const fs::path& path() const { return path_; }

 private:
  static bool isRootsAlone(const fs::path& folder) {
    for (fs::path p = folder;; p = p.parent_path()) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
          (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
      }
      if (p == p.parent_path()) return true;
    }
  }
  fs::path path_;
};

class QNPrivilegedToolAsUserTest : public PrivilegedToolFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool acts as root for a second user: needs root";
    PrivilegedToolFixture::SetUp();
    becomeInstallingUser();
  }

  Value runAsUser(const Array& steps, const std::string& name = "user") {
    return runToolForUser(steps, name);
  }

  // The user's own application in the Applications folder, whose version
  // (written binary, so any byte goes) is `version`.
  fs::path usersApplication(const fs::path& app, const std::string& version) {
    fs::create_directories(app / "Contents");
    const fs::path info = app / "Contents/Info.plist";
    EXPECT_TRUE(platform::PropertyList::writeFile(
        Value::dictionary({{Value("CFBundleIdentifier"), Value("com.example.tool")},
                           {Value("CFBundleVersion"), Value(version)}}),
        info, platform::PropertyListFormat::Binary, nullptr));
    for (const fs::path& p : {app, app / "Contents", info}) giveToUser(p);
    return app;
  }

  // `staged` (made the user's) installed by the tool as `name` in the
  // Applications folder for the user: root's, and the user's to change.
  fs::path installForUser(const fs::path& staged, const std::string& name) {
    giveTreeTo(staged, user_.uid, user_.gid);
    const fs::path app = applications_ / name;
    const Value reply = runAsUser(withPrologue({copyStep(staged, app)}), "install-" + name);
    EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
    return app;
  }
};

}  // namespace privilegedtest::asuser

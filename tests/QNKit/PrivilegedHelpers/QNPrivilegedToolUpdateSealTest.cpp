// An "update of itself" through the real tool as root: a third user's
// application, installed root-owned by the tool, is replaced for the
// requester only by a copy its signature seals entry for entry. A genuine
// signed copy with one entry of the requester's changed, added, removed or
// linked is refused, and the installed application stays as it was, byte for
// byte: other users and root run it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "PrivilegedToolFixture.h"
#include "platform/security/CodeDirectory.h"
#include "platform/security/CodeSigner.h"

namespace privilegedtest::updateseal {
namespace {

using platform::Array;
using platform::Value;

constexpr const char* kIdentifier = "com.quenlark.Vendor";

void writeText(const fs::path& p, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

// The maker's signed application: a program, a library it loads and a link
// to it, a resource; its version `version`.
void makeVendorApplication(const fs::path& app, const std::string& version) {
  writeText(app / "Contents/MacOS/Vendor", "vendor program " + version, 0755);
  writeText(app / "Contents/Info.plist",
            std::string("<plist><dict><key>CFBundleIdentifier</key><string>") + kIdentifier +
                "</string><key>CFBundleExecutable</key><string>Vendor</string>"
                "<key>CFBundleVersion</key><string>" +
                version + "</string></dict></plist>");
  writeText(app / "Contents/Frameworks/libvendor.so.1", "vendor library " + version, 0755);
  fs::create_symlink("libvendor.so.1", app / "Contents/Frameworks/libvendor.so");
  writeText(app / "Contents/Resources/strings", "vendor words");
  platform::Error error;
  ASSERT_TRUE(platform::CodeSigner::sign(app.string(), kIdentifier, "Vendor",
                                         qnkittest::testSigner().identity(), &error))
      << error.description();
}

void giveTree(const fs::path& top, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(top.c_str(), uid, gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(top))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

std::string contentsOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of the tree as it is: path, kind, mode, owner, and the digest
// of a file's bytes or a link's target. Links are not followed.
std::vector<std::string> snapshot(const fs::path& top) {
  std::vector<std::string> entries;
  const auto describe = [&](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    std::string line = p.lexically_relative(top).string() + " " + std::to_string(st.st_mode) + " " +
                       std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " ";
    if (S_ISREG(st.st_mode)) line += platform::sha256OfBytes(contentsOf(p));
    if (S_ISLNK(st.st_mode)) line += fs::read_symlink(p).string();
    entries.push_back(std::move(line));
  };
  describe(top);
  for (const auto& entry : fs::recursive_directory_iterator(top)) describe(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool refused(const Value& reply) {
  return reply[Value("success")] == Value(false) &&
         reply[Value("error")].asString().find("Refused to run step") != std::string::npos;
}

Value replacing(const fs::path& item, const fs::path& with) {
  return step(
      6,
      {{Value("fromURL"), url(with)}, {Value("toURL"), url(item)}, {Value("arg1"), Value(true)}});
}

class QNPrivilegedToolUpdateSealTest : public PrivilegedToolFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool acts as root for other users: needs root";
    PrivilegedToolFixture::SetUp();
    becomeInstallingUser();
    blessForClientProgram();
    maker_ = root_ / "maker";
    makeVendorApplication(maker_ / "Vendor.app", "1");
  }

  // Runs the steps as `user`'s client; `user_` and the home and staging
  // folders are that user's while it runs.
  Value runAs(const User& user, const Array& steps, const std::string& name) {
    const User requester = std::exchange(user_, user);
    for (const fs::path& p : {home_, staging_}) giveToUser(p);
    const Value reply = runToolForUser(steps, name);
    user_ = requester;
    for (const fs::path& p : {home_, staging_}) giveToUser(p);
    return reply;
  }

  // A copy of the maker's application staged by `user`, changed by `change`.
  fs::path staged(const User& user, const std::function<void(const fs::path&)>& change) {
    const fs::path copy = staging_ / "Vendor.app";
    fs::remove_all(copy);
    fs::copy(maker_ / "Vendor.app", copy,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    if (change) change(copy);
    giveTree(copy, user.uid, user.gid);
    return copy;
  }

  fs::path maker_;
};

TEST_F(QNPrivilegedToolUpdateSealTest, AnUpdateOfItselfWithAnyEntryOfTheRequestersIsRefused) {
  // A third user installs the application for themselves: root's from then on.
  const User third = unusedUser(user_.uid + 1);
  const fs::path app = applications_ / "Vendor.app";
  const Value installed =
      runAs(third,
            withPrologue({step(5, {{Value("fromURL"), url(staged(third, nullptr))},
                                   {Value("toURL"), url(app)},
                                   {Value("arg1"), Value(true)}})}),
            "install");
  ASSERT_EQ(installed[Value("success")], Value(true)) << installed.description();
  ASSERT_EQ(fs::symlink_status(app / "Contents/Frameworks/libvendor.so.1").type(),
            fs::file_type::regular);
  struct stat st {};
  ASSERT_EQ(::lstat((app / "Contents/Frameworks/libvendor.so.1").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, 0u);
  const std::vector<std::string> before = snapshot(app);

  const fs::path theirs = home_ / "payload.so";
  writeText(theirs, "the requester's code");
  ASSERT_EQ(::lchown(theirs.c_str(), user_.uid, user_.gid), 0);
  const struct {
    const char* name;
    std::function<void(const fs::path&)> change;
  } updates[] = {
      {"a changed library",
       [](const fs::path& copy) {
         writeText(copy / "Contents/Frameworks/libvendor.so.1", "the requester's code", 0755);
       }},
      {"an added file",
       [](const fs::path& copy) {
         writeText(copy / "Contents/Frameworks/libm.so.6", "the requester's code", 0755);
       }},
      {"a removed file",
       [](const fs::path& copy) { fs::remove(copy / "Contents/Resources/strings"); }},
      {"a file made an empty folder of its mode",
       [](const fs::path& copy) {
         fs::remove(copy / "Contents/Resources/strings");
         fs::create_directory(copy / "Contents/Resources/strings");
         ::chmod((copy / "Contents/Resources/strings").c_str(), 0644);
       }},
      {"a link to the requester's file",
       [&](const fs::path& copy) {
         fs::remove(copy / "Contents/Frameworks/libvendor.so.1");
         fs::create_symlink(theirs, copy / "Contents/Frameworks/libvendor.so.1");
       }},
  };
  for (const auto& update : updates) {
    SCOPED_TRACE(update.name);
    const Value reply =
        runToolForUser(withPrologue({replacing(app, staged(user_, update.change))}), "update");
    EXPECT_TRUE(refused(reply)) << reply.description();
    EXPECT_EQ(snapshot(app), before);
  }

  // The maker's next version, untouched, is an update of itself.
  makeVendorApplication(root_ / "next/Vendor.app", "2");
  fs::remove_all(maker_);
  fs::rename(root_ / "next", maker_);
  const Value updated =
      runToolForUser(withPrologue({replacing(app, staged(user_, nullptr))}), "genuine");
  EXPECT_EQ(updated[Value("success")], Value(true)) << updated.description();
  EXPECT_EQ(contentsOf(app / "Contents/Frameworks/libvendor.so.1"), "vendor library 2");
}

}  // namespace
}  // namespace privilegedtest::updateseal

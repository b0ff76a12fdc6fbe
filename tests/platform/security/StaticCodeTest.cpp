/*
 * Signs small bundles and programs in a state folder, changes them on disk and compares the status
 * that StaticCode gives with the one expected. SetUp writes the files, sign or signOne seals them
 * with one of two identities shared by the suite, and check opens the path anew and returns 0 or
 * an error code. The tables wipe and rebuild the folder for each row, so one row's change can't
 * reach the next. Other tests keep a code object or a running process across a change, to tell
 * what was held from what the path now names. The CodeDirectory test works on the directory's text
 * form instead.
 */
#include "platform/security/StaticCode.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/UniqueFd.h"
#include "platform/security/Certificate.h"
#include "platform/security/CodeDirectory.h"
#include "platform/security/CodeSigner.h"
#include "platform/testing/SigningIdentity.h"
#include "platform/testing/TestEnvironment.h"

// Passed to posix_spawn, so the spawned copies of sleep inherit this process's environment.
extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using TestIdentity = testing::SigningIdentity;

// Default for both signing and requirement(), so the two match unless a case overrides one of
// them.
constexpr std::string_view kIdentifier = "com.quenlark.Signed";

// Creates missing parent folders and empties a file that already exists. The temporary stream
// closes at the end of the statement, so the bytes are written before the caller goes on. An
// existing file is rewritten in place, which is why tests that must leave an open file untouched
// write elsewhere and rename.
void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Grows the file in place by one byte and keeps its mode, so contents and size are all that
// differ.
void appendByte(const fs::path& path) {
  std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
}

// The identities last for the whole suite, while the paths belong to one test. Table tests call
// SetUp again by hand after removing root_, so SetUp has to build everything from nothing.
class StaticCodeTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // The two identities differ in key kind as well as common name. signer_ signs by default;
    // other_ is the one a default requirement doesn't accept.
    signer_ = new TestIdentity(TestIdentity::KeyKind::ECP256, "Tarnwell Code Signer");
    other_ = new TestIdentity(TestIdentity::KeyKind::RSA2048, "Someone Else");
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }

  // A bundle with a library and a link to it, a resource whose name needs
  // escaping, and a bundle of its own inside; and a bare program.
  void SetUp() override {
    root_ = platform::testing::currentStateRoot();
    bundle_ = root_ / "Signed.app";
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // \x7f and the E of ELF would be read as the single escape \x7fE. The same holds for the other
    // literals that begin this way.
    writeFile(bundle_ / "Contents/MacOS/Signed",
              "\x7f"
              "ELF program bytes");
    writeFile(bundle_ / "Contents/Info.plist", "<plist><dict/></plist>");
    writeFile(bundle_ / "Contents/Frameworks/libvendor.so.1", "vendor library bytes");
    // The target is relative, so the link still leads to the library inside the bundle after the
    // bundle is renamed or copied.
    fs::create_symlink("libvendor.so.1", bundle_ / "Contents/Frameworks/libvendor.so");
    // Space, newline and percent are written as %20, %0A and %25 in a code directory, so each
    // signing of this bundle goes through the escaping.
    writeFile(bundle_ / "Contents/Resources/with space\nand %", "resource");
    inner_ = bundle_ / "Contents/Helpers/Inner.app";
    // The inner executable is also called Signed, because signOne passes that one name for
    // whatever it signs.
    writeFile(inner_ / "Contents/MacOS/Signed", "inner program bytes");
    writeFile(inner_ / "Contents/Info.plist", "<plist><dict/></plist>");
    program_ = root_ / "signed-tool";
    writeFile(program_,
              "\x7f"
              "ELF tool bytes with its .info_plist section");
  }

  // Signs the code; the bundle of the fixture after the bundle inside it.
  bool sign(const fs::path& path, const TestIdentity& identity = *signer_,
            std::string_view identifier = kIdentifier) {
    // The order matters: the outer signature seals the inner bundle's files, its signature among
    // them. Signing the inner one afterwards would change sealed entries and make the outer check
    // fail. For other paths this step is skipped.
    if (path == bundle_ && !signOne(inner_, identity, identifier)) return false;
    return signOne(path, identity, identifier);
  }
  // Signs this path alone and leaves a bundle inside it as it is. Tests use it directly when the
  // inner bundle must keep a changed state that sign would replace. A failure is recorded with its
  // description and also returned, so that callers can stop on it.
  static bool signOne(const fs::path& path, const TestIdentity& identity,
                      std::string_view identifier) {
    Error error;
    const bool signed_ =
        CodeSigner::sign(path.string(), identifier, "Signed", identity.identity(), &error);
    EXPECT_TRUE(signed_) << error.description();
    return signed_;
  }
  // Why signing the code fails.
  static Error signingFailure(const fs::path& path) {
    // Signs without touching the inner bundle. If signing succeeds after all, the expectation
    // records it and the error comes back as the signer left it.
    Error error;
    EXPECT_FALSE(
        CodeSigner::sign(path.string(), kIdentifier, "Signed", signer_->identity(), &error));
    return error;
  }

  // The signer part is derived from the certificate's data. A requirement that holds the common
  // name in its place is refused, as a row of the table below shows.
  static CodeRequirement requirement(std::string_view identifier = kIdentifier,
                                     const TestIdentity& identity = *signer_) {
    return CodeRequirement::forCertificate(std::string(identifier), identity.certificateData());
  }

  // The status of checking the code at the path against the requirement; 0 when it passes.
  static std::int64_t check(const fs::path& path, const CodeRequirement& requirement) {
    // Failing to make the code object and failing its check both come out as a status, so a
    // missing path and a broken seal can sit in one table. A new object is made on each call, so
    // the path is looked up again after every change.
    Error error;
    const auto code = StaticCode::createWithPath(path.string(), &error);
    if (!code) return error.code();
    return code->checkValidity(&requirement, &error) ? 0 : error.code();
  }

  // The default arguments above dereference this at the time of the call, so it must be set by
  // then; SetUpTestSuite does that before the first test runs.
  static TestIdentity* signer_;
  static TestIdentity* other_;
  fs::path root_, bundle_, inner_, program_;
};
TestIdentity* StaticCodeTest::signer_ = nullptr;
TestIdentity* StaticCodeTest::other_ = nullptr;

TEST_F(StaticCodeTest, SignedBundleAndProgramPassTheirRequirement) {
  // The third path names the executable inside the bundle, not the bundle. It must resolve to the
  // bundle around it, so isBundle is expected to be true for it and false only for the bare
  // program.
  for (const fs::path& path : {bundle_, program_, bundle_ / "Contents/MacOS/Signed"}) {
    SCOPED_TRACE(path);
    // The bundle is signed on the first and again on the third round, so signing over an existing
    // signature has to work too.
    ASSERT_TRUE(sign(path == program_ ? program_ : bundle_));
    EXPECT_EQ(check(path, requirement()), 0);

    Error error;
    const auto code = StaticCode::createWithPath(path.string(), &error);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->isBundle(), path != program_);
    const auto information = code->signingInformation(&error);
    ASSERT_TRUE(information) << error.description();
    EXPECT_EQ(information->identifier, kIdentifier);
    EXPECT_EQ(information->certificate, signer_->certificateData());
    // The signer read from the signature must equal the one derived from the certificate, since
    // this is the value a requirement is matched on.
    EXPECT_EQ(information->signer, requirement().signer);
    EXPECT_EQ(information->signerCommonName, "Tarnwell Code Signer");
    EXPECT_EQ(information->unique.size(), 64u);
  }
}

TEST_F(StaticCodeTest, EveryChangeOrMismatchIsRefused) {
  // The path in code is checked twice: before the change with the default requirement, and after
  // it with the row's own. A null change leaves the files alone, so only the requirement or the
  // absence of the code can decide the result.
  struct Case {
    const char* name;
    fs::path code;
    std::function<void(StaticCodeTest&)> change;
    CodeRequirement requirement;
    std::int64_t status;
  };
  // A bundle keeps its signature inside itself, a program in a file beside it. Both paths are
  // computed once and stay right because each row is rebuilt under the same root.
  const fs::path bundleSignature = bundle_ / "Contents/_CodeSignature/CodeSignature";
  const fs::path programSignature = program_.string() + ".signature";
  // Cuts the last 20 bytes. The file must be longer than that, as the size is unsigned and the
  // subtraction would wrap round.
  const auto truncate = [](const fs::path& path) {
    fs::resize_file(path, fs::file_size(path) - 20);
  };
  // The status tells causes apart. Changed code or a signature that doesn't fit gives Failed, a
  // changed Info.plist has its own status, and no usable signature gives Unsigned. Intact code
  // that doesn't meet the requirement gives RequirementFailed. An empty requirement does not match
  // everything: it is an error of its own, RequirementInvalid.
  const Case cases[] = {
      {"executable changed", bundle_,
       [](auto& t) { appendByte(t.bundle_ / "Contents/MacOS/Signed"); }, requirement(),
       kCodeSignatureFailed},
      {"executable gone", bundle_, [](auto& t) { fs::remove(t.bundle_ / "Contents/MacOS/Signed"); },
       requirement(), kCodeSignatureFailed},
      {"Info.plist changed", bundle_,
       [](auto& t) { appendByte(t.bundle_ / "Contents/Info.plist"); }, requirement(),
       kCodeSignatureInfoPlistFailed},
      {"Info.plist gone", bundle_, [](auto& t) { fs::remove(t.bundle_ / "Contents/Info.plist"); },
       requirement(), kCodeSignatureInfoPlistFailed},
      {"program changed", program_, [](auto& t) { appendByte(t.program_); }, requirement(),
       kCodeSignatureFailed},
      {"wrong identifier", bundle_, nullptr, requirement("com.quenlark.Other"),
       kCodeSignatureRequirementFailed},
      {"wrong signer", bundle_, nullptr, requirement(kIdentifier, *other_),
       kCodeSignatureRequirementFailed},
      {"signer's common name alone", program_, nullptr,
       CodeRequirement{std::string(kIdentifier), "Tarnwell Code Signer"},
       kCodeSignatureRequirementFailed},
      {"empty requirement", bundle_, nullptr, CodeRequirement{}, kCodeSignatureRequirementInvalid},
      {"bundle signature missing", bundle_, [&](auto&) { fs::remove(bundleSignature); },
       requirement(), kCodeSignatureUnsigned},
      {"program signature missing", program_, [&](auto&) { fs::remove(programSignature); },
       requirement(), kCodeSignatureUnsigned},
      {"signature truncated", bundle_, [&](auto&) { truncate(bundleSignature); }, requirement(),
       kCodeSignatureFailed},
      {"signature one byte longer", program_, [&](auto&) { appendByte(programSignature); },
       requirement(), kCodeSignatureFailed},
      {"signature of another build", bundle_,
       [&](auto& t) {
         // The other bundle has the same signer and identifier, so its signature meets the
         // requirement. Only the contents it seals differ, and that alone must refuse it here.
         const fs::path elsewhere = t.root_ / "Other.app";
         writeFile(elsewhere / "Contents/MacOS/Signed", "other bytes");
         writeFile(elsewhere / "Contents/Info.plist", "<plist/>");
         sign(elsewhere);
         fs::copy_file(elsewhere / "Contents/_CodeSignature/CodeSignature", bundleSignature,
                       fs::copy_options::overwrite_existing);
       },
       requirement(), kCodeSignatureFailed},
      {"a bundle's signature on a program", program_,
       [&](auto&) {
         // Both signatures come from the same signer with the same identifier, so neither of those
         // can explain the refusal.
         fs::copy_file(bundleSignature, programSignature, fs::copy_options::overwrite_existing);
       },
       requirement(), kCodeSignatureFailed},
      {"signature is a link", program_,
       [&](auto& t) {
         // The link leads to the very bytes that passed a moment ago. The expected status is
         // Unsigned, so a link in the signature's place counts as no signature.
         fs::rename(programSignature, t.root_ / "elsewhere.signature");
         fs::create_symlink(t.root_ / "elsewhere.signature", programSignature);
       },
       requirement(), kCodeSignatureUnsigned},
      {"nothing there", root_ / "Missing.app", nullptr, requirement(),
       kCodeSignatureStaticCodeNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows leave files such as Other.app or elsewhere.signature beside the bundle, so the whole
    // root goes, not just the signed code.
    fs::remove_all(root_);
    SetUp();
    // Both are signed for each row, whichever one it checks, because a row may need both: one
    // copies the bundle's signature onto the program.
    ASSERT_TRUE(sign(bundle_));
    ASSERT_TRUE(sign(program_));
    // Each row but one must pass before its change, which ties the later failure to that change.
    // Missing.app never exists, so it starts out as not found.
    const std::int64_t before =
        c.code.filename() == "Missing.app" ? std::int64_t{kCodeSignatureStaticCodeNotFound} : 0;
    ASSERT_EQ(check(c.code, requirement()), before);
    // Calling an empty std::function throws, so rows with a null change skip this step.
    if (c.change) c.change(*this);
    EXPECT_EQ(check(c.code, c.requirement), c.status);
  }
}

TEST_F(StaticCodeTest, ChecksReadTheFilesOpenedWhenTheCodeWasMade) {
  // A signed program swapped out after the code object was made still
  // checks as itself; an unsigned one swapped for a signed one stays refused.
  ASSERT_TRUE(sign(program_));
  Error error;
  const auto signedCode = StaticCode::createWithPath(program_.string(), &error);
  writeFile(root_ / "impostor", "impostor bytes");
  // The rename puts another file at the path and leaves the old one alive for whoever has it open.
  // Writing into program_ directly would have changed the file that signedCode holds.
  fs::rename(root_ / "impostor", program_);
  // With a null requirement only the seal is checked, not who signed or under which identifier.
  EXPECT_TRUE(signedCode->checkValidity(nullptr, &error)) << error.description();
  // A new object opens the impostor but finds the old signature still beside it, hence Failed and
  // not Unsigned.
  EXPECT_EQ(check(program_, requirement()), kCodeSignatureFailed);

  const fs::path unsignedProgram = root_ / "unsigned-tool";
  writeFile(unsignedProgram, "unsigned bytes");
  // Made while no signature exists. The renames below then put a signed program and its signature
  // at these paths, yet the object keeps its first answer, so the absence of a signature is also
  // settled when it is made.
  const auto unsignedCode = StaticCode::createWithPath(unsignedProgram.string(), &error);
  writeFile(root_ / "genuine",
            "\x7f"
            "ELF tool bytes");
  ASSERT_TRUE(sign(root_ / "genuine"));
  fs::rename(root_ / "genuine", unsignedProgram);
  fs::rename(root_ / "genuine.signature", unsignedProgram.string() + ".signature");
  EXPECT_FALSE(unsignedCode->checkValidity(nullptr, &error));
  EXPECT_EQ(error.code(), kCodeSignatureUnsigned);
}

TEST_F(StaticCodeTest, RunningProcessIsCheckedThroughTheFileItRuns) {
  const fs::path sleeper = root_ / "sleeper";
  // A copy under root_ gives a real executable that can be signed with its signature beside it and
  // that runs long enough to be checked.
  fs::copy_file("/bin/sleep", sleeper);
  ASSERT_TRUE(sign(sleeper));
  pid_t pid = 0;
  // argv needs writable, null-terminated strings, which data() of these strings gives; they have
  // to outlive the spawn call.
  std::string program = sleeper.string(), seconds = "600";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  // posix_spawn returns the error number itself, so 0 means that the child was started.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  Error error;
  auto running = StaticCode::createWithProcess(pid, &error);
  ASSERT_TRUE(running) << error.description();
  EXPECT_TRUE(running->checkValidity(nullptr, &error)) << error.description();
  const auto requirementOfSleeper = requirement();
  EXPECT_TRUE(running->checkValidity(&requirementOfSleeper, &error)) << error.description();

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // waitpid has reaped the child, so its pid names no process. A killed but unreaped child would
  // still occupy it.
  EXPECT_FALSE(StaticCode::createWithProcess(pid, &error));
  EXPECT_EQ(error.code(), kCodeSignatureStaticCodeNotFound);
  // This test program is unsigned.
  running = StaticCode::createWithProcess(::getpid(), &error);
  // Unsigned code still yields an object; the missing signature only shows when validity is
  // checked.
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->checkValidity(nullptr, &error));
  EXPECT_EQ(error.code(), kCodeSignatureUnsigned);
}

TEST_F(StaticCodeTest, CodeDirectoryAcceptsOnlyItsExactForm) {
  // The directory below holds folders, files and a link. Its text must survive a round trip, and
  // each bad text is then one edit away from it.
  CodeDirectory directory;
  directory.bundle = true;
  directory.identifier = "com.quenlark.Signed";
  directory.executable = "Signed";
  // b is used by the Info.plist entry alone, so replacing it touches just that line.
  const std::string a(64, 'a'), b(64, 'b');
  // The entries aren't sorted, as the link in Frameworks comes last, and they must come back in
  // this order. The executable carries a set-user-id bit, which a file entry may have while a
  // folder entry with one is refused below.
  directory.entries = {
      {CodeEntryKind::Folder, ".", 0755, 0, "", ""},
      {CodeEntryKind::Folder, "Contents", 0755, 0, "", ""},
      {CodeEntryKind::File, "Contents/Info.plist", 0644, 12, b, ""},
      {CodeEntryKind::File, "Contents/MacOS/Signed", 04755, 0, a, ""},
      {CodeEntryKind::File, "Contents/Resources/a b\n%\xff", 0644, 3, a, ""},
      {CodeEntryKind::Link, "Contents/Frameworks/lib.so", 0, 0, "", "../lib %.so"},
  };
  const std::string text = directory.encode();
  // This must hold before the bad texts mean anything: their refusal has to come from the edit,
  // not from the base.
  ASSERT_TRUE(CodeDirectory::parse(text)) << text;
  EXPECT_EQ(CodeDirectory::parse(text)->entries, directory.entries);
  // Encoding the parsed form gives back the same bytes.
  EXPECT_EQ(CodeDirectory::parse(text)->encode(), text);
  // Space, newline, percent and the byte FF become %20, %0A, %25 and %FF, with upper-case digits.
  // Fields are split by spaces and entries by newlines, so a raw one in a name would be read as a
  // separator.
  EXPECT_NE(text.find("file 0644 3 " + a + " Contents/Resources/a%20b%0A%25%FF\n"),
            std::string::npos)
      << text;
  // A link's line holds just its path and target; the mode, size and digest of the entry are not
  // written.
  EXPECT_NE(text.find("link Contents/Frameworks/lib.so ../lib%20%25.so\n"), std::string::npos);
  // Replaces the first match only. If the pattern isn't in the text, find gives npos and replace
  // throws, so an edit that no longer applies can't slip by as an unchanged text.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // Several edits keep the meaning and change only the spelling: 012 for 12, 644 for 0644, %0a for
  // %0A, or %41 for a plain A. Refusing them leaves one accepted spelling for each value. Others
  // name paths that climb, start with a slash, hold an empty part or occur twice.
  for (const std::string& bad : {
           // Drops the final newline: the last line has to be ended like the others.
           text.substr(0, text.size() - 1),
           text + "extra 1\n",
           replaced("executable Signed", "executable ../Signed"),
           replaced("executable Signed", "executable .."),
           replaced("executable Signed", "executable Other"),  // no such file listed
           replaced("bundle", "folder"),
           replaced("com.quenlark.Signed", "com quenlark"),
           replaced(a, "abc"),
           replaced(b, std::string(64, 'B')),
           replaced("tarnwell-code-directory 2", "tarnwell-code-directory 1"),
           replaced("file 0644 12", "file 0644 012"),
           replaced("file 0644 12", "file 644 12"),
           replaced("folder 0755 Contents", "folder 4755 Contents"),  // set-id bits of a folder
           replaced("folder 0755 Contents", "folder 0755 Contents/../.."),
           replaced("folder 0755 Contents", "folder 0755 /Contents"),
           replaced("folder 0755 Contents", "folder 0755 Contents//x"),
           replaced("folder 0755 Contents", "folder 0755 Contents/_CodeSignature/CodeSignature"),
           replaced("folder 0755 Contents", "folder 0755 Contents/Info.plist"),  // twice
           replaced("folder 0755 .", "file 0755 0 " + a + " ."),
           replaced("%20b", " b"),
           replaced("%20b", "%2"),
           replaced("%0A", "%0a"),
           replaced("%25", "%"),
           replaced("%FF", "%41"),  // a plain byte written escaped
           replaced("Signed\nfolder", "Signed\nfolder  0755 .\nfolder"),
           replaced("../lib%20%25.so", ""),
           std::string(),
       }) {
    EXPECT_FALSE(CodeDirectory::parse(bad)) << bad;
  }

  // The text already lists six entries, so adding kMaxCodeEntries more passes the limit by six.
  // The added names all differ, so repetition isn't the reason for the refusal.
  std::string crowded = text;
  for (std::size_t i = 0; i < kMaxCodeEntries; ++i)
    crowded += "folder 0755 Contents/f" + std::to_string(i) + "\n";
  EXPECT_FALSE(CodeDirectory::parse(crowded));

  // A bare program's directory carries the digest of its executable and no entries. The folder
  // line added below is valid in a bundle's directory, but here it is refused.
  CodeDirectory program;
  program.identifier = "com.quenlark.tool";
  program.executableDigest = a;
  ASSERT_TRUE(CodeDirectory::parse(program.encode()));
  EXPECT_FALSE(CodeDirectory::parse(program.encode() + "folder 0755 .\n"));
}

// Each change to any entry of a signed bundle fails its check, with the
// status that says what changed.
TEST_F(StaticCodeTest, EveryEntryOfABundleIsSealed) {
  const fs::path frameworks = bundle_ / "Contents/Frameworks";
  const fs::path library = frameworks / "libvendor.so.1";
  // Beside the bundle but under root_, so it is gone before each row. The rows rely on that, as
  // copy_file throws when its target exists.
  const fs::path outside = root_ / "outside";
  struct Case {
    const char* name;
    std::function<void(StaticCodeTest&)> change;
    std::int64_t status;
    bool signable = true;  // whether the changed bundle can be signed anew
  };
  // The in-place row opens the file for both reading and writing, which doesn't truncate it: the
  // first letter turns from v to V and the size stays at 20 bytes. A check that compared sizes
  // alone would miss it.
  const Case cases[] = {
      {"a changed library", [&](auto&) { appendByte(library); }, kCodeSignatureFailed},
      {"a library changed in place, its size kept",
       [&](auto&) { std::fstream(library, std::ios::in | std::ios::out) << 'V'; },
       kCodeSignatureFailed},
      {"an added file", [&](auto&) { writeFile(frameworks / "libextra.so", "extra"); },
       kCodeSignatureFailed},
      {"a removed file", [&](auto&) { fs::remove(library); }, kCodeSignatureFailed},
      {"a file whose mode changed", [&](auto&) { fs::permissions(library, fs::perms(0755)); },
       kCodeSignatureFailed},
      {"a set-user-id bit", [&](auto&) { ::chmod(library.c_str(), 04644); }, kCodeSignatureFailed},
      {"a file replaced by a link to the same bytes",
       [&](auto&) {
         // Reading through the link would give the sealed bytes, so the refusal depends on seeing
         // that the entry is now a link. Signed anew it passes, although the target lies outside.
         fs::copy_file(library, outside);
         fs::remove(library);
         fs::create_symlink(outside, library);
       },
       kCodeSignatureFailed},
      {"a link retargeted",
       [&](auto&) {
         // Both targets lead to the same library. They differ only as text, and the text is what
         // is sealed.
         fs::remove(frameworks / "libvendor.so");
         fs::create_symlink("./libvendor.so.1", frameworks / "libvendor.so");
       },
       kCodeSignatureFailed},
      {"a link to a file outside the bundle",
       [&](auto&) {
         writeFile(outside, "the requester's");
         fs::create_symlink(outside, frameworks / "libm.so.6");
       },
       kCodeSignatureFailed},
      {"a folder added", [&](auto&) { fs::create_directory(bundle_ / "Contents/PlugIns"); },
       kCodeSignatureFailed},
      {"a folder whose mode changed",
       [&](auto&) { fs::permissions(bundle_ / "Contents/Resources", fs::perms(0777)); },
       kCodeSignatureFailed},
      {"the bundle's own folder's mode", [&](auto&) { fs::permissions(bundle_, fs::perms(0777)); },
       kCodeSignatureFailed},
      {"a FIFO", [&](auto&) { ASSERT_EQ(::mkfifo((frameworks / "pipe").c_str(), 0644), 0); },
       kCodeSignatureBadObjectFormat, false},
      {"a resource renamed",
       [&](auto&) {
         // One more percent sign in the name and the same contents, so the name itself must be
         // sealed.
         fs::rename(bundle_ / "Contents/Resources/with space\nand %",
                    bundle_ / "Contents/Resources/with space\nand %%");
       },
       kCodeSignatureFailed},
      {"an entry of the bundle inside changed",
       [&](auto& t) { appendByte(t.inner_ / "Contents/MacOS/Signed"); }, kCodeSignatureFailed},
      {"the bundle inside signed again by another signer",
       [&](auto& t) { signOne(t.inner_, *other_, kIdentifier); }, kCodeSignatureFailed},
      {"a file beside the signature",
       [&](auto&) { writeFile(bundle_ / "Contents/_CodeSignature/Extra", "x"); },
       kCodeSignatureFailed},
      {"the Info.plist replaced by a link to the same bytes",
       [&](auto&) {
         // The bytes are still those of the sealed Info.plist. A link in its place is refused all
         // the same, and unlike a linked library it can't be signed either.
         fs::copy_file(bundle_ / "Contents/Info.plist", outside);
         fs::remove(bundle_ / "Contents/Info.plist");
         fs::create_symlink(outside, bundle_ / "Contents/Info.plist");
       },
       kCodeSignatureInfoPlistFailed, false},
      {"the Info.plist and the executable changed: the code is told first",
       [&](auto&) {
         appendByte(bundle_ / "Contents/Info.plist");
         appendByte(bundle_ / "Contents/MacOS/Signed");
       },
       kCodeSignatureFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    SetUp();
    ASSERT_TRUE(sign(bundle_));
    ASSERT_EQ(check(bundle_, requirement()), 0);
    c.change(*this);
    EXPECT_EQ(check(bundle_, requirement()), c.status);
    // Signed again as it now is, it checks: the check saw what a signature
    // would seal, no more.
    if (c.signable) {
      // signOne is needed, since sign would sign the inner bundle again and undo the row that
      // gives it another signer. The row that changes the inner executable passes here with a
      // stale inner signature, so the outer check takes the inner bundle as sealed files and
      // doesn't judge its signature.
      ASSERT_TRUE(signOne(bundle_, *signer_, kIdentifier));
      EXPECT_EQ(check(bundle_, requirement()), 0);
    } else {
      // For these rows any reported error will do; a domain that isn't empty shows that one was
      // filled in.
      EXPECT_FALSE(signingFailure(bundle_).domain().empty());
    }
  }
}

// What a bundle's check reads is the folder held when the code was made,
// whatever is put at its path afterwards.
TEST_F(StaticCodeTest, ABundleIsCheckedThroughTheFolderHeldWhenItsCodeWasMade) {
  ASSERT_TRUE(sign(bundle_));
  Error error;
  const auto code = StaticCode::createWithPath(bundle_.string(), &error);
  ASSERT_TRUE(code) << error.description();
  const fs::path moved = root_ / "Moved.app";
  fs::rename(bundle_, moved);
  // Without copy_symlinks the library's link would be copied as a regular file.
  fs::copy(moved, bundle_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // The copy at the old path is broken on purpose: had the check looked the path up again, the
  // next expectation would fail.
  appendByte(bundle_ / "Contents/Frameworks/libvendor.so.1");
  EXPECT_TRUE(code->checkValidity(nullptr, &error)) << error.description();
  // Now the held folder itself changes, under its new name. The same object must notice, so it
  // reads the files at each check and doesn't keep an earlier result.
  appendByte(moved / "Contents/Resources/with space\nand %");
  EXPECT_FALSE(code->checkValidity(nullptr, &error));
  EXPECT_EQ(error.code(), kCodeSignatureFailed);
}

// A running program in a bundle: the file it runs and every other entry of
// its bundle are sealed.
TEST_F(StaticCodeTest, ARunningProgramsBundleIsCheckedWhole) {
  const fs::path program = bundle_ / "Contents/MacOS/Signed";
  // This comes before signing, so that the seal covers the program that will run.
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(sign(bundle_));
  pid_t pid = 0;
  std::string path = program.string(), seconds = "600";
  char* argv[] = {path.data(), seconds.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  // Kills and reaps the child on every way out, a failed ASSERT included. The pointer refers to
  // the local pid, so the deleter frees no memory, and it has to be declared after pid to run
  // while pid still exists.
  const std::unique_ptr<pid_t, void (*)(pid_t*)> ended(&pid, [](pid_t* running) {
    ::kill(*running, SIGKILL);
    ::waitpid(*running, nullptr, 0);
  });
  // Looks the process up again on each call, so every status reflects the bundle as it is at that
  // moment.
  const auto status = [&] {
    Error error;
    const auto running = StaticCode::createWithProcess(pid, &error);
    if (!running) return error.code();
    EXPECT_TRUE(running->isBundle());
    return running->checkValidity(nullptr, &error) ? 0 : error.code();
  };
  EXPECT_EQ(status(), 0);
  writeFile(bundle_ / "Contents/Frameworks/libextra.so", "extra");
  EXPECT_EQ(status(), kCodeSignatureFailed);
  fs::remove(bundle_ / "Contents/Frameworks/libextra.so");
  // With the extra file gone the bundle passes again, so the failure came from that file alone.
  EXPECT_EQ(status(), 0);
  // Another program put at its name after it started, and the bundle signed
  // with it: the file that runs is not the one sealed, whether the process
  // is looked up or its file was opened by its checker (as the privileged
  // tool does) with the bundle's path.
  const UniqueFd runs(::open(("/proc/" + std::to_string(pid) + "/exe").c_str(), O_RDONLY));
  writeFile(root_ / "replacement", "other program bytes");
  // The replacement takes over the program's mode, so the mode can't account for the refusal.
  fs::permissions(root_ / "replacement", fs::status(program).permissions());
  // The rename leaves the running file as it is. Linux refuses to open a running executable for
  // writing, so the path can't simply be rewritten.
  fs::rename(root_ / "replacement", program);
  // The bundle on disk is now consistent with its signature. What remains wrong is that the
  // process runs a file which that signature doesn't seal.
  ASSERT_TRUE(signOne(bundle_, *signer_, kIdentifier));
  EXPECT_EQ(status(), kCodeSignatureFailed);
  Error error;
  // A duplicate is handed over, so the two UniqueFd objects each own a descriptor of their own.
  const auto opened =
      StaticCode::createWithExecutable(UniqueFd(::dup(runs.get())), program.string(), &error);
  ASSERT_TRUE(opened) << error.description();
  EXPECT_FALSE(opened->checkValidity(nullptr, &error));
  EXPECT_EQ(error.code(), kCodeSignatureFailed);
}

// A bundle past a bound of what a signature seals is not signed (and its
// walk stops there: the too-large file is never read).
TEST_F(StaticCodeTest, ABundlePastTheSealsBoundsIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"folders nested too deep",
       [](const fs::path& at) {
         fs::path deep = at / "Contents/Resources";
         // The folders start below Contents/Resources, so kMaxCodeDepth more levels end deeper
         // than the limit when counted from the bundle.
         for (std::size_t i = 0; i < kMaxCodeDepth; ++i) deep /= "d";
         fs::create_directories(deep);
       }},
      {"a path too long",
       [](const fs::path& at) {
         fs::path longPath = at / "Contents/Resources";
         // Five parts of 250 letters with their slashes add 1255 characters to the path. Each part
         // stays below the 255 bytes that common file systems allow for a name, so the folders can
         // be created.
         for (int i = 0; i < 5; ++i) longPath /= std::string(250, 'p');
         fs::create_directories(longPath);
       }},
      {"a link's target too long",
       [](const fs::path& at) {
         // One character past the limit. A link's target need not exist, so the link can be made
         // without it.
         fs::create_symlink(std::string(kMaxCodeLinkTargetLength + 1, 't'),
                            at / "Contents/Resources/link");
       }},
      {"too many bytes",
       [](const fs::path& at) {
         std::ofstream(at / "Contents/Resources/sparse");
         // Growing the empty file sets its size without writing data. This file alone reaches the
         // limit exactly, and the bundle's other files take the total past it.
         fs::resize_file(at / "Contents/Resources/sparse", kMaxCodeSealedBytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    SetUp();
    c.make(bundle_);
    const Error refused = signingFailure(bundle_);
    EXPECT_EQ(refused.code(), kCodeSignatureFailed) << refused.description();
  }
}

// A bundle of exactly as many entries as a signature seals is signed; one
// more, in the folder walked last, is refused rather than left out.
TEST_F(StaticCodeTest, ABundleOfOneEntryTooManyIsRefused) {
  // The bundle's folder, what it holds, the signature folder the signer
  // makes, and the last folder itself.
  std::size_t entries = 3;
  // The walk yields neither the bundle's own folder nor the two folders still to come, hence the
  // start at 3. The fixture holds 15 entries, so this ends at 18 and the loop below adds
  // kMaxCodeEntries - 18 files.
  for (auto it = fs::recursive_directory_iterator(bundle_); it != fs::end(it); ++it) ++entries;
  const fs::path last = bundle_ / "zz";
  fs::create_directory(last);
  for (std::size_t i = entries; i < kMaxCodeEntries; ++i) std::ofstream(last / std::to_string(i));
  // The inner bundle stays unsigned, since signing it would add entries to it and upset the count.
  ASSERT_TRUE(signOne(bundle_, *signer_, kIdentifier));
  EXPECT_EQ(check(bundle_, requirement()), 0);
  // The signature folder now exists and was already counted, so this file alone takes the bundle
  // over the limit.
  std::ofstream(last / "one more");
  const Error refused = signingFailure(bundle_);
  EXPECT_EQ(refused.code(), kCodeSignatureFailed) << refused.description();
}

}  // namespace
}  // namespace platform

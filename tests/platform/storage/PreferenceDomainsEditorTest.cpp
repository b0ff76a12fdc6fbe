// A person's editor that saves in place (truncates the file and writes it
// again, as nano or a shell's `>` do) or removes the file and writes it anew:
// read in between, the file is half-written or missing. The program reads
// it again a moment later rather than take it for damage or for a removal of
// every key: no save is moved aside, no key is lost.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/FileManager.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/platform/storage/PreferenceFileFixtures.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kEditedDomain[] = "com.example.Editor";

fs::path editedFile() {
  return *PreferenceDomains::fileForDomain(kEditedDomain, PreferencesHost::Any);
}

Value editedOnDisk() { return PropertyList::readFile(editedFile(), nullptr).value_or(Value()); }

std::vector<fs::path> filesKeptAside() {
  return testing::filesKeptAside(editedFile().parent_path());
}

// Opens the file as an editor that saves in place does: the same file,
// emptied (made when missing).
int openInPlace() {
  return ::open(editedFile().c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const Data& bytes, std::size_t from, std::size_t to) {
  return ::write(fd, bytes.data() + from, to - from) == static_cast<ssize_t>(to - from);
}

void saveInPlace(const Data& bytes, std::size_t upTo) {
  const int fd = openInPlace();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(writeAll(fd, bytes, 0, upTo));
  ::close(fd);
}

// What the program may read in the middle of a save, and what comes next:
// the rest of the save, or nothing for a long while (then it is what it is).
enum class Middle { Emptied, HalfWritten, Removed };
enum class Then { SaveEnds, NothingMore };

struct Case {
  const char* name;
  Middle middle;
  Then then;
  Value expected;  // on disk and held, once the program wrote "Switch"
  bool keptAside;
};

// The program held {Left 1, Top 2}; the person's save changes Left and adds
// Tip. A save that ends is taken in whole; a file that stays half-written is
// damaged (kept aside, the program goes on with what it held); one that
// stays removed was removed by the person (the settings start afresh).
std::vector<Case> cases() {
  const Value held = Value::dictionary({{"Left", 1}, {"Top", 2}, {"Switch", 1}});
  const Value saved = Value::dictionary({{"Left", 5}, {"Top", 2}, {"Tip", 3}, {"Switch", 1}});
  return {
      {"emptied, then written", Middle::Emptied, Then::SaveEnds, saved, false},
      {"half-written, then whole", Middle::HalfWritten, Then::SaveEnds, saved, false},
      {"removed, then written anew", Middle::Removed, Then::SaveEnds, saved, false},
      {"half-written and left so", Middle::HalfWritten, Then::NothingMore, held, true},
      {"removed and left so", Middle::Removed, Then::NothingMore,
       Value::dictionary({{"Switch", 1}}), false},
  };
}

TEST(PreferenceDomainsEditor, ASaveReadInItsMiddleIsReadAgainNotTakenForDamageOrRemoval) {
  const Data save = *PropertyList::write(Value::dictionary({{"Left", 5}, {"Top", 2}, {"Tip", 3}}),
                                         PropertyListFormat::Xml, nullptr);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    PreferenceDomains::resetForTesting();
    fs::remove_all(editedFile().parent_path());
    ASSERT_TRUE(
        PreferenceDomains::setDomain(kEditedDomain, Value::dictionary({{"Left", 1}, {"Top", 2}})));
    switch (c.middle) {
      case Middle::Emptied:
        saveInPlace(save, 0);
        break;
      case Middle::HalfWritten:
        saveInPlace(save, save.size() / 2);
        break;
      case Middle::Removed:
        fs::remove(editedFile());
        break;
    }
    // The program reads the file in the middle of the save, twice over (a
    // write looks before and after it tells what changes), and the save
    // goes on only while it waits after that: a program that took what it
    // read for the end of the save writes first. Until then the save is
    // under way this very moment; time passing is the file (or, once it is
    // removed, its folder) growing old.
    constexpr int kSaveEndsAtOpen = 3;
    const fs::path changed =
        c.middle == Middle::Removed ? editedFile().parent_path() : editedFile();
    int opens = 0;
    FileManager::ScopedFailureInjectionForTesting editor(
        [&](FileOperation operation, const fs::path& path) {
          if (operation != FileOperation::Open || path != editedFile()) return 0;
          if (++opens < kSaveEndsAtOpen) {
            EXPECT_EQ(::utimensat(AT_FDCWD, changed.c_str(), nullptr, 0), 0);
          } else if (opens == kSaveEndsAtOpen) {
            if (c.then == Then::SaveEnds) {
              saveInPlace(save, save.size());
            } else {
              EXPECT_TRUE(testing::changedAnHourAgo(changed));
            }
          }
          return 0;
        });
    testing::LogCapture log;

    ASSERT_TRUE(PreferenceDomains::setValueForKey("Switch", Value(1), kEditedDomain));
    EXPECT_GE(opens, kSaveEndsAtOpen) << "read again";
    EXPECT_EQ(editedOnDisk(), c.expected);
    EXPECT_EQ(PreferenceDomains::domain(kEditedDomain), c.expected);
    EXPECT_EQ(filesKeptAside().size(), c.keptAside ? 1u : 0u);
    if (c.keptAside) {
      // Said truly: the program went on with what it held.
      EXPECT_TRUE(log.contains("went on with the values held"))
          << ::testing::PrintToString(log.lines());
      EXPECT_FALSE(log.contains("started from the defaults"));
    } else {
      EXPECT_FALSE(log.contains("could not read")) << ::testing::PrintToString(log.lines());
    }
  }
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// The editor in a process of its own: it saves the person's edit of the file
// in place, over and over, letting others run half-way through each save,
// while the program writes a switch as it is clicked. Then, with the program
// still, one last save.
TEST(PreferenceDomainsEditor, AnEditorSavingInPlaceWhileTheProgramWritesLosesNothing) {
  constexpr int kSaves = 300;
  // A loaded machine may stall the editor half-way through a save for longer
  // than a person's editor ever takes: what is checked is that the program
  // waits for the save's end, not how long it is prepared to.
  PreferenceDomains::setSaveMomentForTesting(testing::outcomeWaitLimit());
  Value start = Value::dictionary({{"Switch", 0}, {"Saves", 0}});
  for (int i = 0; i < 20; ++i) start.set(Value("Kept" + std::to_string(i)), Value(i));
  ASSERT_TRUE(PreferenceDomains::setDomain(kEditedDomain, start));
  // The editor says when its loop is done; the program, when it is still.
  int talk[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, talk), 0);
  const pid_t editor = ::fork();
  ASSERT_GE(editor, 0);
  if (editor == 0) {
    auto saveOnce = [](int number) {
      // Finding no file, it writes its own keys alone.
      Value file = PropertyList::readFile(editedFile(), nullptr).value_or(Value(Dictionary{}));
      file.set(Value("Saves"), Value(number));
      const Data bytes = *PropertyList::write(file, PropertyListFormat::Xml, nullptr);
      const int fd = openInPlace();
      if (fd < 0 || !writeAll(fd, bytes, 0, bytes.size() / 2) || ::sched_yield() != 0 ||
          !writeAll(fd, bytes, bytes.size() / 2, bytes.size()))
        ::_exit(11);
      ::close(fd);
    };
    for (int number = 1; number <= kSaves; ++number) saveOnce(number);
    char byte = 1;
    if (::send(talk[1], &byte, 1, MSG_NOSIGNAL) != 1 || ::recv(talk[1], &byte, 1, 0) != 1)
      ::_exit(12);
    saveOnce(kSaves + 1);
    ::_exit(0);
  }
  ::close(talk[1]);
  testing::LogCapture log;
  for (int click = 1; !readable(talk[0]); ++click)
    PreferenceDomains::setValueForKey("Switch", Value(click % 2), kEditedDomain);
  char byte = 1;
  ::send(talk[0], &byte, 1, MSG_NOSIGNAL);
  int status = 0;
  ASSERT_EQ(::waitpid(editor, &status, 0), editor);
  ::close(talk[0]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: not saved, 12: no word from the program";

  EXPECT_TRUE(filesKeptAside().empty());
  EXPECT_FALSE(log.contains("could not read")) << ::testing::PrintToString(log.lines());
  ASSERT_TRUE(PreferenceDomains::synchronize());
  const Value held = PreferenceDomains::domain(kEditedDomain);
  EXPECT_EQ(held, editedOnDisk());
  EXPECT_EQ(held[Value("Saves")], Value(kSaves + 1));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(held[Value("Kept" + std::to_string(i))], Value(i)) << i;
}

}  // namespace
}  // namespace platform

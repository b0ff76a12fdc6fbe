// Holds an open (or read) of a file or folder by another process, the first
// or the n-th, until the test lets it go: a fanotify permission event keeps
// that process waiting in the kernel, so a test acts at that very moment (a
// step of the privileged tool opening what it copies or a folder it walks,
// a signer reading what it seals). Every other access goes at once. Needs
// root.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform::testing {

class FileAccessGate {
 public:
  enum class Access { Open, Read };
  // Holds the `held`-th access by another process (counting from 1).
  FileAccessGate(const std::filesystem::path& file, Access access, int held = 1);
  ~FileAccessGate();
  FileAccessGate(const FileAccessGate&) = delete;
  FileAccessGate& operator=(const FileAccessGate&) = delete;

  // Why no access can be held here (no permission events); empty when one can.
  const std::string& unavailable() const;
  // Whether another process reached the file within the test's time limit;
  // its access waits until release().
  bool reached();
  // Lets the held access (and every later one) go.
  void release();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::testing

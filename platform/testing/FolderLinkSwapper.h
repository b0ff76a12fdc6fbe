// A folder swapped for a link to another folder over and over, on a thread
// of its own, as a user who owns the folder's parent can do while a more
// privileged process works in it: moved aside, a link put in its place,
// then put back. Runs until destroyed, which leaves the folder in place.
#pragma once

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::testing {

class FolderLinkSwapper {
 public:
  FolderLinkSwapper(std::filesystem::path folder, std::filesystem::path aside,
                    std::filesystem::path linkTarget)
      : folder_(std::move(folder)), aside_(std::move(aside)), target_(std::move(linkTarget)) {
    thread_ = std::thread([this] {
      std::error_code ignored;
      while (!done_) {
        std::filesystem::rename(folder_, aside_, ignored);
        std::filesystem::create_directory_symlink(target_, folder_, ignored);
        std::this_thread::yield();
        std::filesystem::remove(folder_, ignored);
        std::filesystem::rename(aside_, folder_, ignored);
      }
    });
  }
  ~FolderLinkSwapper() {
    done_ = true;
    thread_.join();
  }
  FolderLinkSwapper(const FolderLinkSwapper&) = delete;
  FolderLinkSwapper& operator=(const FolderLinkSwapper&) = delete;

 private:
  std::filesystem::path folder_, aside_, target_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace platform::testing

// A stand-in for the disk-image tool in tests. "internet-enable -quiet <image>"
// checks that the image exists; "attach <options…> <image>" unpacks the image,
// which here is a ZIP or tar archive named ".dmg", beside itself: the contents
// land in the image's folder, as an internet-enabled image's do. Anything else
// exits with status 2; a missing or unreadable image with status 1.
#include <filesystem>
#include <string>

#include "platform/storage/ArchiveExtractor.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string verb = argv[1];
  const std::filesystem::path image = argv[argc - 1];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(image, ec)) return 1;
  if (verb == "internet-enable") return 0;
  if (verb != "attach") return 2;
  platform::Error error;
  return platform::ArchiveExtractor::extractFile(image, image.parent_path(), &error) ? 0 : 1;
}

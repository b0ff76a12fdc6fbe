#include "QNFoundation/Lock/QNFoundationVersion.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QNFoundation/Lock/QNLock.h"

namespace {

constexpr char kQNFoundationWhatString[] = "@(#)PROGRAM:QNFoundation  PROJECT:QNFoundation-1\n";

// Clients reach the version symbols by their C names, and tools that read
// what-strings find the string in the library file itself.
TEST(QNFoundationVersionTest, ClientsFindTheVersionByNameAndInTheLibraryFile) {
  const auto* number = static_cast<const double*>(dlsym(RTLD_DEFAULT, "QNFoundationVersionNumber"));
  const auto* text = static_cast<const char*>(dlsym(RTLD_DEFAULT, "QNFoundationVersionString"));
  ASSERT_NE(number, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*number, 1.0);
  EXPECT_STREQ(text, kQNFoundationWhatString);

  // The library's file, from one of its functions (data may be copied into the program).
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&qn_lock_init), &info), 0);
  const std::filesystem::path library = std::filesystem::canonical(info.dli_fname);
  EXPECT_EQ(library.filename().string().rfind("libQNFoundation.so", 0), 0u) << library;
  std::ifstream file(library, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_NE(bytes.find(kQNFoundationWhatString), std::string::npos)
      << "no what-string in " << library;
}

}  // namespace

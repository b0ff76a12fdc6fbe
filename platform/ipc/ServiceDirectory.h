// Where the program of a named service lives, in place of the system looking
// services up inside the application's bundle. A name maps to the program set
// for it, or else to the program named after the name's last dot-separated
// component in the folder of the running executable ("com.quenlark.Quillon"
// -> "<folder of this program>/Quillon"). Nothing is looked up in PATH or the
// working directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ServiceDirectory {
 public:
  struct Program {
    std::filesystem::path path;
    std::vector<std::string> arguments;  // after the program's own name
  };

  // The program for the service; nullopt for a name that names no program
  // (empty, or with characters other than letters, digits, '.', '-', '_').
  static std::optional<Program> program(std::string_view serviceName);
  // Sets (or with nullopt clears) the program of one service; the path must
  // be absolute (others are ignored).
  static void setProgram(std::string serviceName, std::optional<Program> program);
  static bool isValidServiceName(std::string_view serviceName);

  // Test-only.

  // Forgets every program set (test reset).
  static void resetForTesting();
};

}  // namespace platform

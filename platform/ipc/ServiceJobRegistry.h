// System jobs started on demand, in place of the platform's launcher and its
// system domain. A job is a property-list file in the jobs folder, named after
// its label: the program to run, the socket its service listens on, and what
// else its installer recorded. The first client that finds nothing listening
// on the socket starts the program, handing it the listening socket as its
// standard input (as inetd and systemd's socket activation do), so the
// client's connection waits in the socket's queue, never for a guess of time.
//
// Only files the system trusts count: owned by root or by the user this
// process runs as (the one user it cannot protect itself from), writable by
// their owner alone, in folders likewise. In a real installation the folders
// belong to root; the started program runs with the client's rights, since
// nothing here can start a program as root — a real install uses systemd's
// socket activation (a socket unit and a service unit written by the
// installer), or polkit for the install itself, which is not built here.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

struct ServiceJob {
  std::string label;
  // The program's absolute path first, then its arguments.
  std::vector<std::string> programArguments;
  std::filesystem::path socketPath;
  // Further entries its installer records, kept as given.
  Dictionary properties;

  // {"Label", "ProgramArguments", "SocketPath", and the properties}.
  Value dictionary() const;
  // Nullopt for a dictionary without a valid label, an absolute program and
  // socket path.
  static std::optional<ServiceJob> fromDictionary(const Value& dictionary);
};

class ServiceJobRegistry {
 public:
  // The system domain's folders, under its root ("/" unless set):
  //   jobs      <root>/etc/tarnwell/jobs/<label>.plist
  //   sockets   <root>/run/tarnwell/<label>.socket
  //   programs  <root>/usr/local/libexec/tarnwell/PrivilegedHelperTools/<label>
  static std::filesystem::path systemDomainRoot();
  static void setSystemDomainRoot(std::optional<std::filesystem::path> root);
  static std::filesystem::path jobsFolder();
  static std::filesystem::path socketsFolder();
  static std::filesystem::path programsFolder();
  static std::filesystem::path jobFilePath(std::string_view label);

  // The job of that label; nullopt and an error when there is none (ENOENT),
  // its file or folder is not trusted (EPERM) or does not read as a job.
  static std::optional<ServiceJob> jobWithLabel(std::string_view label, Error* error);
  // Reads a job file that is not in the jobs folder (a started program reads
  // its own), with the same trust rules.
  static std::optional<ServiceJob> jobAtPath(const std::filesystem::path& path, Error* error);
  // Writes the job's file (mode 0644; folders made 0755 as needed),
  // replacing a job of the same label.
  static bool submitJob(const ServiceJob& job, Error* error);
  // Removes the job's file and its socket; false and ENOENT when there was
  // no job. A program running for it is not stopped: it finishes its
  // clients and ends.
  static bool removeJob(std::string_view label, Error* error);
  // Copies a program into the programs folder under the label (mode 0755,
  // replacing an earlier copy in one step) and answers its path.
  static std::optional<std::filesystem::path> installProgram(std::string_view label,
                                                             const std::filesystem::path& source,
                                                             Error* error);

  // Connects to the job's service, starting its program when nothing listens
  // on the socket. The program must be a trusted file. -1 and an error when
  // there is no such job or it cannot be reached or started.
  static int connectToJob(std::string_view label, Error* error);

  // Owned by root or by this process's user, and writable by nobody else.
  static bool isTrustedSystemFile(const struct stat& status);
  // The file and every folder above it are trusted (links are not followed
  // for the file itself).
  static bool isTrustedSystemPath(const std::filesystem::path& path, Error* error);
};

}  // namespace platform

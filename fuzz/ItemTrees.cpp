/*
 * Flattens a file tree into a map from relative path to kind, mode, owner and content, and
 * compares such maps. treeAt starts walk with an empty relative path; walk records the entry
 * there, then calls itself for each name in a folder, adding to the same map. The comparisons read
 * the maps alone, so a tree recorded before a run can be set against one recorded after it.
 */
#include "ItemTrees.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace itemtrees {
namespace {

std::string hex(const unsigned char* bytes, unsigned length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string digestOfFile(const fs::path& path, const struct stat& st) {
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    return "large:" + std::to_string(st.st_size);
  }
  // The path may have been replaced since walk's lstat: O_NOFOLLOW refuses a link put there, and
  // O_NONBLOCK keeps a FIFO from holding the open until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "unreadable";
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  unsigned char chunk[16 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    EVP_DigestUpdate(context.get(), chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return hex(digest, length);
}

void walk(const fs::path& top, const std::string& below, Tree* out) {
  const fs::path path = below.empty() ? top : top / below;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  Entry entry{st.st_mode, st.st_uid, st.st_gid, {}};
  if (S_ISREG(st.st_mode)) {
    entry.content = digestOfFile(path, st);
  } else if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    entry.content = target;
  }
  (*out)[below] = entry;
  if (!S_ISDIR(st.st_mode)) return;
  // The names are gathered and the folder closed before going deeper, so a deep tree does not hold
  // one open descriptor per level.
  std::set<std::string> names;
  if (DIR* folder = ::opendir(path.c_str())) {
    while (const dirent* child = ::readdir(folder)) {
      if (std::strcmp(child->d_name, ".") != 0 && std::strcmp(child->d_name, "..") != 0) {
        names.insert(child->d_name);
      }
    }
    ::closedir(folder);
  }
  for (const std::string& name : names) {
    walk(top, below.empty() ? name : below + "/" + name, out);
  }
}

std::string shown(const std::string& below) { return below.empty() ? "the item itself" : below; }

}  // namespace

Tree treeAt(const fs::path& path) {
  Tree tree;
  walk(path, "", &tree);
  return tree;
}

std::string differenceButOwners(const Tree& expected, const Tree& found) {
  for (const auto& [below, entry] : expected) {
    const auto it = found.find(below);
    if (it == found.end()) return shown(below) + " is missing";
    const Entry& other = it->second;
    if ((entry.mode & S_IFMT) != (other.mode & S_IFMT)) return shown(below) + " is of another kind";
    if ((entry.mode & 07777) != (other.mode & 07777)) return shown(below) + " has another mode";
    if (entry.content != other.content) return shown(below) + " has other content";
  }
  // Entries in both trees were compared above, so a name missing from the expected tree is all
  // that is left to find.
  for (const auto& [below, entry] : found) {
    if (!expected.contains(below)) return shown(below) + " was added";
  }
  return {};
}

bool ownedWhollyBy(const Tree& tree, uid_t uid) {
  for (const auto& [below, entry] : tree) {
    if (entry.uid != uid) return false;
  }
  // An item that is not there has no entries and would pass the loop, so it counts as not owned.
  return !tree.empty();
}

}  // namespace itemtrees

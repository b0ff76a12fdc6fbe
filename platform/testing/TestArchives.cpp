/*
 * Writes a list of entries, in the order given, to an archive file through libarchive. The format
 * and filters are chosen before the file is opened, then each entry's header goes out ahead of its
 * data, and the close finishes the archive. On an early return the two deleters free the writer
 * and the current entry.
 */
#include "platform/testing/TestArchives.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace platform::testing {
namespace {

struct TestArchiveWriterDeleter {
  void operator()(archive* a) const { ::archive_write_free(a); }
};
struct TestArchiveEntryDeleter {
  void operator()(archive_entry* e) const { ::archive_entry_free(e); }
};

}  // namespace

bool writeTestArchive(const std::filesystem::path& path, TestArchiveFormat format,
                      const std::vector<TestArchiveEntry>& entries) {
  std::unique_ptr<archive, TestArchiveWriterDeleter> writer(::archive_write_new());
  if (format == TestArchiveFormat::Zip) {
    ::archive_write_set_format_zip(writer.get());
  } else {
    ::archive_write_set_format_pax_restricted(writer.get());
    // Filters stack: TarGzip passes only this test and gets one gzip layer, while TarGzipTwice
    // passes both and must be decompressed twice to reach the tar.
    if (format != TestArchiveFormat::Tar) ::archive_write_add_filter_gzip(writer.get());
    if (format == TestArchiveFormat::TarGzipTwice) ::archive_write_add_filter_gzip(writer.get());
  }
  if (::archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) return false;
  for (const TestArchiveEntry& item : entries) {
    // A fresh entry for each item, so no link target, device number or sparse region carries over
    // from the one before.
    std::unique_ptr<archive_entry, TestArchiveEntryDeleter> entry(::archive_entry_new());
    ::archive_entry_set_pathname(entry.get(), item.path.c_str());
    ::archive_entry_set_perm(entry.get(), item.mode);
    ::archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (item.kind) {
      case TestArchiveEntry::Kind::File:
        ::archive_entry_set_filetype(entry.get(), AE_IFREG);
        ::archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.contents.size()));
        break;
      case TestArchiveEntry::Kind::Directory:
        ::archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TestArchiveEntry::Kind::SymbolicLink:
        ::archive_entry_set_filetype(entry.get(), AE_IFLNK);
        ::archive_entry_set_symlink(entry.get(), item.contents.c_str());
        break;
      // The link target, not the file type, makes this a hard link; no size is set because no data
      // follows.
      case TestArchiveEntry::Kind::HardLink:
        ::archive_entry_set_filetype(entry.get(), AE_IFREG);
        ::archive_entry_set_hardlink(entry.get(), item.contents.c_str());
        break;
      case TestArchiveEntry::Kind::Fifo:
        ::archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case TestArchiveEntry::Kind::CharacterDevice:
        ::archive_entry_set_filetype(entry.get(), AE_IFCHR);
        ::archive_entry_set_rdevmajor(entry.get(), 1);  // the null device's numbers
        ::archive_entry_set_rdevminor(entry.get(), 3);
        break;
      // The size is the full declared length, and the one data region covers only the stored
      // bytes. With contents "abc" and sparseSize 1000, the entry declares 1000 bytes with data at
      // 0 to 2 and a hole after that.
      case TestArchiveEntry::Kind::Sparse:
        ::archive_entry_set_filetype(entry.get(), AE_IFREG);
        ::archive_entry_set_size(entry.get(), item.sparseSize);
        ::archive_entry_sparse_add_entry(entry.get(), 0,
                                         static_cast<la_int64_t>(item.contents.size()));
        break;
    }
    // Anything but ARCHIVE_OK counts as failure, a mere warning included.
    if (::archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) return false;
    // For links, contents holds the target, which is already in the header and must not be written
    // as data.
    const bool hasData =
        item.kind == TestArchiveEntry::Kind::File || item.kind == TestArchiveEntry::Kind::Sparse;
    if (hasData && !item.contents.empty() &&
        ::archive_write_data(writer.get(), item.contents.data(), item.contents.size()) < 0) {
      return false;
    }
  }
  // Closed explicitly because the last bytes are written here and the deleter drops the result of
  // its call.
  return ::archive_write_close(writer.get()) == ARCHIVE_OK;
}

}  // namespace platform::testing

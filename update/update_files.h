// The few file operations the staging of a downloaded installer needs, with a POSIX and a Win32
// face. Paths are UTF-16; the Win32 face passes them to the wide API, the POSIX face as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace app::updatefiles {

// The separator of path parts on this system.
char16_t separator();

// Creates the folder; true also when something of that name already exists.
bool ensureFolder(const std::u16string& path);

// Deletes the file; false when it could not be deleted (or was not there).
bool removeFile(const std::u16string& path);

// A file created new for writing only and shared with no one; closed when destroyed.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Fails when the file already exists.
  bool create(const std::u16string& path);
  // Writes every byte or reports false.
  bool writeAll(std::string_view bytes);
  // Flushes to the disk and closes; false when either fails.
  bool flushAndClose();

 private:
  void close();
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(-1);
#else
  int fd_ = -1;
#endif
};

}  // namespace app::updatefiles

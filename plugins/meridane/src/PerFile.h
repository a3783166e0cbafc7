// What the plug-in makes from a file once per process: a value made from
// the file a path names is kept under the path (its variables expanded)
// with the file's identity, and handed to every later asker while the file
// is unchanged (same device, inode, size and modification time). A path
// that names no regular file keeps nothing: each asker makes its own.
#pragma once

#include <kmsc.h>
#include <kstr.h>
#include <ktxt.h>

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kprj::detail {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t seconds = 0, nanoseconds = 0;
  bool operator==(const FileIdentity &o) const {
    return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
           nanoseconds == o.nanoseconds;
  }
};

// The expanded path and the identity of the regular file it names; false
// when it names none.
inline bool IdentityOf(const std::u16string &path, std::u16string &expanded, FileIdentity &identity) {
  Ktxt_TChar *text = kstr_StringExpand(path.c_str(), nullptr);
  if (!text) return false;
  expanded = text;
  kmsc_HeapFree(text);
  struct stat st {};
  if (expanded.empty() || expanded[0] != u'/' || ::stat(ktxt::narrow(expanded).c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  identity = FileIdentity{st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
                          static_cast<int64_t>(st.st_mtim.tv_nsec)};
  return true;
}

template <class V>
class PerFile {
 public:
  // The value kept for the path's file, or the one make() gives (kept when
  // the path names a file). make may throw; nothing is kept then.
  template <class Make>
  std::shared_ptr<const V> Get(const std::u16string &path, Make make) {
    std::u16string expanded;
    FileIdentity identity;
    if (!IdentityOf(path, expanded, identity)) return make();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto found = m_kept.find(expanded);
      if (found != m_kept.end() && found->second.identity == identity) return found->second.value;
    }
    std::shared_ptr<const V> value = make();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kept[expanded] = Kept{identity, value};
    return value;
  }

 private:
  struct Kept {
    FileIdentity identity;
    std::shared_ptr<const V> value;
  };
  std::mutex m_mutex;
  std::map<std::u16string, Kept> m_kept;
};

}  // namespace kprj::detail

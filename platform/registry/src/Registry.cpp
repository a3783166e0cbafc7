// The registry stand-in over one text file per hive; see Registry.h.
#include "registry/Registry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ostra_registry {

namespace {

// Keeps registry keys in text files, one per root, and rebuilds the whole key list from the file
// on each read or change, so no key data stays in memory between calls. ReadKey parses the hive
// under a shared lock and copies out one key's values. The four changing functions hand Modify a
// small function that edits the parsed list; Modify loads, edits and stores under the mutex and
// the exclusive file lock. Parse and Format are a pair: what Format writes, Parse must read back,
// so a change to one needs the matching change in the other.
std::mutex g_mutex;  // one change at a time within the process

struct Key {
  std::string path;  // normalised: '\' separators, no leading or trailing one
  std::vector<Value> values;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string Lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool SameName(const std::string &a, const std::string &b) { return Lower(a) == Lower(b); }

// Separators at the start are dropped because out is still empty, and runs collapse to one:
// "/a//b/" becomes "a\b". Letter case is left alone; Find does the case folding.
std::string Normalise(const std::string &path) {
  std::string out;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!out.empty() && out.back() != '\\') out += '\\';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

void SetError(std::string *error, const std::string &message) {
  if (error) *error = message;
}

// The backslash itself is escaped so that a text holding a backslash and an n is not taken for a
// line feed: it is written as two backslashes and an n, and Unquote turns that back into the
// original two characters.
std::string Quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted string at line[pos]; pos moves past it.
bool Unquote(const std::string &line, size_t &pos, std::string *out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    // A backslash as the last character of the line has nothing to escape, so it is taken as plain
    // text; the loop then ends without a closing quote and the string is refused.
    if (c == '\\' && pos + 1 < line.size()) {
      const char e = line[++pos];
      *out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else if (c == '"') {
      ++pos;
      return true;
    } else {
      *out += c;
    }
  }
  return false;
}

// Stops at the first malformed line, leaving in keys what was parsed up to there, so callers must
// not use the list after a false return. Comment lines are not kept, so the next change writes the
// hive without them.
bool Parse(const std::string &text, std::vector<Key> *keys, std::string *error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in the error message matches the line in
    // the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      keys->push_back({Normalise(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    size_t pos = 0;
    Value v;
    // A value line before the first key line is malformed, since it has no key to belong to. The
    // tests run in order: Unquote leaves pos just past the closing quote, where '=' must stand.
    bool ok = !keys->empty() && Unquote(line, pos, &v.name) && pos < line.size() && line[pos] == '=';
    if (ok) {
      ++pos;
      // pos was below the line's length before it moved past '=', so it is at most the length here
      // and compare cannot throw, even when nothing follows '='.
      if (line.compare(pos, 6, "dword:") == 0) {
        const std::string digits = line.substr(pos + 6);
        char *end = nullptr;
        const unsigned long n = std::strtoul(digits.c_str(), &end, 16);
        // The number must use up all the remaining text and fit in 32 bits: "0000002a" gives 42,
        // while "zz" stops at its first character and is refused.
        ok = !digits.empty() && end && *end == 0 && n <= 0xffffffffUL;
        v.type = ValueType::Dword;
        v.dword = static_cast<uint32_t>(n);
      } else {
        // The closing quote must be the last character; anything after it makes the line
        // malformed.
        ok = Unquote(line, pos, &v.text) && pos == line.size();
        v.type = ValueType::String;
      }
    }
    if (!ok) {
      SetError(error, "Malformed registry hive line " + std::to_string(number));
      return false;
    }
    keys->back().values.push_back(v);
  }
  return true;
}

std::string Format(const std::vector<Key> &keys) {
  std::string out;
  for (const Key &k : keys) {
    out += "[" + k.path + "]\n";
    for (const Value &v : k.values) {
      out += Quote(v.name) + "=";
      if (v.type == ValueType::Dword) {
        // "dword:" takes 6 characters, the padded number 8 and the ending null 1, so 15 of the 16
        // bytes are used.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", v.dword);
        out += buffer;
      } else {
        out += Quote(v.text);
      }
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

std::string Folder(const std::string &path) { return path.substr(0, path.rfind('/')); }

// Creates each folder on the way down: for "/a/b" it makes "/a", then "/a/b". The search starts at
// index 1, which skips the leading slash, and a folder that already exists is no failure.
bool MakeFolders(const std::string &folder) {
  std::string partial;
  size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    partial = folder.substr(0, at);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Holds the hive's lock file (shared for reading, exclusive for changes).
class HiveLock {
 public:
  // The lock sits on a file of its own because Store renames a new file over the hive; a lock on
  // the hive itself would stay with the replaced file. Only a change creates the folders, so
  // reading a hive that was never written leaves none behind.
  HiveLock(const std::string &hive, bool exclusive) {
    if (exclusive) MakeFolders(Folder(hive));
    m_fd = ::open((hive + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~HiveLock() {
    if (m_fd >= 0) ::close(m_fd);  // releases the lock
  }

 private:
  int m_fd = -1;
};

bool Load(const std::string &hive, std::vector<Key> *keys, std::string *error) {
  std::ifstream in(hive, std::ios::binary);
  if (!in) return true;  // no hive yet: no keys
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str(), keys, error);
}

// A key's path is stored bare between brackets on a line of its own: a
// line break in it cannot be stored.
bool StorableKey(const std::string &subKey, std::string *error) {
  if (subKey.find_first_of("\r\n") == std::string::npos) return true;
  SetError(error, "A registry key name cannot hold a line break");
  return false;
}

// Must run under the exclusive lock: the temporary name is fixed, so two writers at once would
// share it. It lies beside the hive so that the rename stays within one file system and replaces
// the hive in one step.
bool Store(const std::string &hive, const std::vector<Key> &keys, std::string *error) {
  const std::string text = Format(keys);
  // The hive is replaced only by text that reads back.
  std::vector<Key> again;
  std::string unreadable;
  if (!Parse(text, &again, &unreadable)) {
    SetError(error, "The registry hive would not read back: " + unreadable);
    return false;
  }
  const std::string temp = hive + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test brings buffered write errors into the stream's state; the end of
    // the block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      SetError(error, "Cannot write registry hive " + temp);
      ::unlink(temp.c_str());
      return false;
    }
  }
  if (::rename(temp.c_str(), hive.c_str()) != 0) {
    SetError(error, "Cannot replace registry hive " + hive);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Returns the first match, so when a hive names a key twice the later entry is not reached. The
// pointer goes into the vector and is valid only until keys grows or is swapped.
Key *Find(std::vector<Key> &keys, const std::string &path) {
  const std::string wanted = Lower(Normalise(path));
  for (Key &k : keys)
    if (Lower(k.path) == wanted) return &k;
  return nullptr;
}

// change edits the list in place and returns whether there is something to store; on false the
// hive file is not touched.
template <class Change>
bool Modify(Root root, Change change, std::string *error) {
  const std::string hive = HivePath(root);
  if (hive.empty()) {
    SetError(error, "The registry hive has no folder (TLX_GLOBAL_DATA unset)");
    return false;
  }
  std::lock_guard<std::mutex> guard(g_mutex);
  // Declared after the guard, so it is released first; both are held until Store has finished,
  // which keeps another writer from loading the old hive in between and losing this change.
  HiveLock lock(hive, true);
  std::vector<Key> keys;
  // A malformed hive ends the change here, before Store could replace it with the part that was
  // parsed.
  if (!Load(hive, &keys, error)) return false;
  if (!change(keys)) return false;
  return Store(hive, keys, error);
}

}  // namespace

bool RootFromText(const std::string &text, Root *root, std::string *subKey) {
  static const std::pair<const char *, Root> kRoots[] = {{"HKEY_CURRENT_USER", Root::CurrentUser},
                                                         {"HKEY_LOCAL_MACHINE", Root::LocalMachine},
                                                         {"HKEY_USERS", Root::Users},
                                                         {"HKEY_CLASSES_ROOT", Root::ClassesRoot}};
  for (const auto &[name, value] : kRoots) {
    const size_t n = std::string(name).size();
    if (text.size() >= n && SameName(text.substr(0, n), name)) {
      if (root) *root = value;
      // One character after the name is skipped: for "HKEY_USERS\x" n is 10 and the rest starts at
      // 11, giving "x". A text that ends with the name gives an empty subkey.
      if (subKey) *subKey = text.size() > n ? text.substr(n + 1) : std::string();
      return true;
    }
  }
  return false;
}

std::string HivePath(Root root) {
  if (root == Root::CurrentUser || root == Root::Users) {
    std::string base;
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME. The environment is
    // read on each call, so a changed variable takes effect at the next one.
    if (const char *x = ::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
      base = x;
    } else if (const char *home = ::getenv("HOME"); home && *home) {
      base = std::string(home) + "/.config";
    } else {
      return std::string();
    }
    return base + "/Ostra/registry/" + (root == Root::CurrentUser ? "current_user.reg" : "users.reg");
  }
  const char *global = ::getenv("TLX_GLOBAL_DATA");
  if (!global || !*global) return std::string();
  return std::string(global) + "/registry/" + (root == Root::LocalMachine ? "local_machine.reg" : "classes_root.reg");
}

bool ReadKey(Root root, const std::string &subKey, std::vector<Value> *values, std::string *error) {
  const std::string hive = HivePath(root);
  if (hive.empty()) {
    SetError(error, "The registry hive has no folder");
    return false;
  }
  std::vector<Key> keys;
  {
    HiveLock lock(hive, false);
    if (!Load(hive, &keys, error)) return false;
  }
  Key *key = Find(keys, subKey);
  if (!key) {
    SetError(error, "No such registry key");
    return false;
  }
  // values may be null when the caller only asks whether the key exists. On the failures above it
  // is left as it was.
  if (values) *values = key->values;
  return true;
}

namespace {

// Sets value in key, keeping the case of a value already there.
void SetValue(Key *key, const Value &value) {
  for (Value &v : key->values) {
    if (SameName(v.name, value.name)) {
      // The assignment below overwrites the name too, so the old spelling is saved first and put
      // back. The value also keeps its place in the order.
      const std::string keep = v.name;
      v = value;
      v.name = keep;
      return;
    }
  }
  key->values.push_back(value);
}

Key *FindOrAdd(std::vector<Key> &keys, const std::string &subKey) {
  Key *key = Find(keys, subKey);
  if (!key) {
    // The key is stored in its normalised form, with the letter case of this first write.
    keys.push_back({Normalise(subKey), {}});
    key = &keys.back();
  }
  return key;
}

}  // namespace

bool WriteValue(Root root, const std::string &subKey, const Value &value, std::string *error) {
  // Tests the normalised path, so a path made of separators alone is refused as well.
  if (Normalise(subKey).empty()) {
    SetError(error, "A value needs a key below the root");
    return false;
  }
  if (!StorableKey(subKey, error)) return false;
  return Modify(
      root,
      [&](std::vector<Key> &keys) {
        SetValue(FindOrAdd(keys, subKey), value);
        return true;
      },
      error);
}

bool UpdateValues(Root root, const std::string &subKey, const std::vector<Value> &set,
                  const std::vector<std::string> &remove, std::string *error) {
  if (Normalise(subKey).empty()) {
    SetError(error, "A value needs a key below the root");
    return false;
  }
  if (!StorableKey(subKey, error)) return false;
  return Modify(
      root,
      [&](std::vector<Key> &keys) {
        Key *key = FindOrAdd(keys, subKey);
        // Removal runs before setting, so a name in both lists ends up present with the new value,
        // placed last.
        for (const std::string &name : remove) {
          std::vector<Value> &values = key->values;
          for (auto it = values.begin(); it != values.end(); ++it) {
            if (SameName(it->name, name)) {
              // erase invalidates the iterator, so the loop must be left at once.
              values.erase(it);
              break;
            }
          }
        }
        for (const Value &v : set) SetValue(key, v);
        return true;
      },
      error);
}

bool DeleteValue(Root root, const std::string &subKey, const std::string &name, std::string *error) {
  return Modify(
      root,
      [&](std::vector<Key> &keys) {
        Key *key = Find(keys, subKey);
        if (!key) return false;
        for (auto it = key->values.begin(); it != key->values.end(); ++it) {
          if (SameName(it->name, name)) {
            key->values.erase(it);
            // The key stays in the hive even when this was its last value.
            return true;
          }
        }
        return false;
      },
      error);
}

bool DeleteKey(Root root, const std::string &subKey, std::string *error) {
  const std::string wanted = Lower(Normalise(subKey));
  return Modify(
      root,
      [&](std::vector<Key> &keys) {
        const size_t before = keys.size();
        std::vector<Key> kept;
        for (Key &k : keys) {
          const std::string p = Lower(k.path);
          // The separator test keeps siblings apart: deleting "a" takes "A" and "A\B" but not
          // "AB", whose next character is 'b'. Keys below go even when the named key has no entry
          // of its own.
          const bool below = p == wanted || (p.size() > wanted.size() && p.compare(0, wanted.size(), wanted) == 0 &&
                                             p[wanted.size()] == '\\');
          if (!below) kept.push_back(std::move(k));
        }
        keys.swap(kept);
        // An unchanged count means that nothing matched, so the call fails and the hive is not
        // rewritten.
        return keys.size() != before;
      },
      error);
}

}  // namespace ostra_registry

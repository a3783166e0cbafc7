// The registry stand-in: named keys holding named values of two types (a
// 32-bit number or text), under four root keys. Each root is one hive file:
//
//   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/Ostra/registry/current_user.reg
//   HKEY_USERS          $XDG_CONFIG_HOME/Ostra/registry/users.reg
//   HKEY_LOCAL_MACHINE  $TLX_GLOBAL_DATA/registry/local_machine.reg
//   HKEY_CLASSES_ROOT   $TLX_GLOBAL_DATA/registry/classes_root.reg
//
// ($XDG_CONFIG_HOME defaults to ~/.config; a machine hive without
// TLX_GLOBAL_DATA does not exist.) Key paths take '\' or '/' as separators;
// key and value names compare without regard to ASCII case and keep the case
// they were first written with. Text is UTF-8. A hive is read whole on every
// call and replaced whole (written beside it, then renamed) on every change,
// under a lock file, so readers never see half a hive. Every function is
// thread-safe; failures return false with a message in *error (optional).
//
// Hive file form: "[key\path]" lines open a key; "name"=dword:0000002a and
// "name"="text" lines are its values; inside quotes '\' and '"' are escaped
// with '\', a line feed is written \n and a carriage return \r. Blank
// lines and lines starting with ';' are ignored.
#ifndef OSTRA_REGISTRY_H
#define OSTRA_REGISTRY_H

#include "registry_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostra_registry {

enum class Root { CurrentUser, LocalMachine, Users, ClassesRoot };
enum class ValueType { Dword, String };

struct Value {
  std::string name;
  ValueType type = ValueType::String;
  uint32_t dword = 0;
  std::string text;
};

// The root named at the start of text ("HKEY_CURRENT_USER", ...; matched as
// a prefix ignoring case, in the order current user, local machine, users,
// classes root); the rest after one separator goes to *subKey.
REGISTRY_API bool RootFromText(const std::string &text, Root *root, std::string *subKey);
// The hive file of a root; empty when its folder variable is unset.
REGISTRY_API std::string HivePath(Root root);

// The key's values in the order they were first written. False when the
// key does not exist (or the hive cannot be read).
REGISTRY_API bool ReadKey(Root root, const std::string &subKey, std::vector<Value> *values,
                          std::string *error = nullptr);
// Creates the key (and the hive) when missing and sets the value. A key name
// holding a line feed or carriage return cannot be stored and is refused
// (so is any change whose hive would not read back); the hive stays as it was.
REGISTRY_API bool WriteValue(Root root, const std::string &subKey, const Value &value, std::string *error = nullptr);
// One change of the key (created when missing): sets every value of set
// (replacing one of the same name) and deletes the values named in remove
// that are there; readers see the key before or after, never in between.
REGISTRY_API bool UpdateValues(Root root, const std::string &subKey, const std::vector<Value> &set,
                               const std::vector<std::string> &remove, std::string *error = nullptr);
// False when the value or key was not there.
REGISTRY_API bool DeleteValue(Root root, const std::string &subKey, const std::string &name,
                              std::string *error = nullptr);
// Deletes the key and every key below it.
REGISTRY_API bool DeleteKey(Root root, const std::string &subKey, std::string *error = nullptr);

}  // namespace ostra_registry

#endif

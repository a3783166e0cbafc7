// File-node lists: "f1.img(Title:layer_1,:layer_2),f2.img".
//
// The parser is a character machine of nine states (item start, file name,
// file-name protection, title, title protection, full node path, node-path
// protection, after a comma in the specification, after ')'). It keeps the
// raw text of every part, so that an item can be rebuilt with one part
// replaced and the rest unchanged byte for byte.
#include "kfnp_internal.h"

#include "LegacyHelperTemplate.h"
#include "kerr_chain.h"

using T = Ktxt_TChar;
using namespace kfnp_impl;

namespace {

// The parts stay raw, with their backslashes, so Rebuild can write them back unchanged; readers
// call Strip first. spec records that the item has parentheses. Code that adds a title or a path
// must set it too, since Rebuild prints only the name while it is false.
struct Item {
  TString name;  // raw (protected) file name
  bool spec = false;
  TString title;               // raw title
  std::vector<TString> paths;  // raw full node paths, each beginning with ':'
};

// The title is written directly before the first path, because each path brings its own ':'. Name
// f1.img, title T and paths :a and :b give "f1.img(T:a,:b)".
TString Rebuild(const Item &item) {
  TString out = item.name;
  if (!item.spec) return out;
  out += '(';
  out += item.title;
  for (size_t j = 0; j < item.paths.size(); ++j) {
    if (j) out += ',';
    out += item.paths[j];
  }
  out += ')';
  return out;
}

TString RebuildList(const std::vector<Item> &items) {
  TString out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += Rebuild(items[i]);
  }
  return out;
}

// Parses text into items; false with *err on a syntax error (items then
// holds what was counted so far).
bool ParseList(const T *text, std::vector<Item> *items, Kerr_ErrorReport **err) {
  // Null text succeeds with no items, while empty text succeeds with one nameless item. Callers
  // that index items after a success must therefore rule out null first.
  items->clear();
  if (!text) return true;
  const T *fn = KTXT_T("FileNodeListParse");
  enum { S0, S1, S2, S3, S4, S5, S6, S7, S8 } state = S0;
  // Position of the last comma inside a specification, used only to quote the text from there on
  // in the error of state S7.
  size_t commaPos = 0;
  for (size_t i = 0;; ++i) {
    const T c = text[i];
    const bool end = c == 0;
    const auto pos = static_cast<int32_t>(i);
    // Fetched again for each character because push_back in S0 can move the items. It is null only
    // before the first item exists, and S0 does not use it.
    Item *item = items->empty() ? nullptr : &items->back();
    // Stores the report and returns false in one step, so err must not be null; the callers here
    // pass the address of a local pointer.
    auto fail = [&](int32_t number, const T *format, auto... args) {
      *err = Report(fn, number, nullptr, format, args...);
      return false;
    };
    switch (state) {
      case S0:
        // The end is reached here either on empty text or behind a comma. "a," is thus refused,
        // and "a,,b" fails on its second comma just below.
        if (end) {
          if (i == 0) {
            items->push_back(Item());
            return true;
          }
          return fail(1437, KTXT_T("Parse error; <FileNodeList> terminates with NULL <FileName>"));
        }
        if (c == '(' || c == ',') return fail(1432, KTXT_T("Illegal character, %c, at position %ld"), int(c), pos);
        if (!IsLegal(c)) return fail(1442, KTXT_T("Parse error: character %ld is illegal"), pos);
        items->push_back(Item());
        items->back().name += c;
        // A backslash as the first character already protects the next one, so the name goes
        // straight to the protection state.
        state = c == '\\' ? S2 : S1;
        break;
      case S1:
        if (end) return true;
        if (c == '(') {
          // A name that ends in '/' is a directory and cannot carry a specification: "dir/(T)" is
          // refused at the parenthesis.
          if (i > 0 && text[i - 1] == '/')
            return fail(1456,
                        KTXT_T("Parse error; <FileNodeListItemSpec> at position %ld is preceded by a <DirectoryName>"),
                        pos);
          item->spec = true;
          state = S3;
        } else if (c == ',') {
          state = S0;
        } else if (!IsLegal(c)) {
          return fail(1466, KTXT_T("Parse error; character %ld is illegal"), pos);
        } else {
          item->name += c;
          if (c == '\\') state = S2;
        }
        break;
      // The character behind a backslash is taken as it is, whatever its meaning elsewhere. "a\,b"
      // therefore stays one item, and its raw name keeps the backslash.
      case S2:
        if (end) return fail(1477, KTXT_T("Parse error; <FileNodeList> terminates in <FileName>"));
        if (!IsLegal(c)) return fail(1483, KTXT_T("Parse error; character %ld is illegal"), pos);
        item->name += c;
        state = S1;
        break;
      case S3:
        if (end) return fail(1511, KTXT_T("Parse error; <FileNodeList> terminates in <FileTitle>"));
        // Empty parentheses, as in "f()", are an error. The first unprotected ':' ends the title,
        // but a comma does not: "f(a,b)" has the title "a,b" and no path.
        if (c == ')') {
          if (text[i - 1] == '(')
            return fail(1504, KTXT_T("Parse error; NULL <FileNodeListItemSpec> at position %ld"), pos);
          state = S8;
        } else if (c == ':') {
          item->paths.push_back(TString(1, c));
          state = S5;
        } else if (!IsLegal(c)) {
          return fail(1517, KTXT_T("Parse error; character %ld is illegal"), pos);
        } else {
          item->title += c;
          if (c == '\\') state = S4;
        }
        break;
      case S4:
        if (end) return fail(1527, KTXT_T("Parse error; <FileNodeList> terminates in <FileTitle>"));
        if (!IsLegal(c)) return fail(1533, KTXT_T("Parse error; character %ld is illegal"), pos);
        item->title += c;
        state = S3;
        break;
      case S5:
        if (end) return fail(1561, KTXT_T("Parse error; <FileNodeList> terminates in <FullNodePath>"));
        if (c == ')') {
          state = S8;
        } else if (c == ',') {
          // The next path is not created yet; S7 first insists on its ':'.
          commaPos = i;
          state = S7;
        } else if (!IsLegal(c)) {
          return fail(1567, KTXT_T("Parse error; character %ld is illegal"), pos);
        } else {
          item->paths.back() += c;
          if (c == '\\') state = S6;
        }
        break;
      case S6:
        if (end) return fail(1580, KTXT_T("Parse error; <FileNodeList> terminates in <FullNodePath>"));
        if (!IsLegal(c)) return fail(1586, KTXT_T("Parse error; character %ld is illegal"), pos);
        item->paths.back() += c;
        state = S5;
        break;
      // For "f(:a,b)" the error names position 5 and quotes ",b)", the text from the comma to the
      // end of the list.
      case S7:
        if (end) return fail(1603, KTXT_T("Parse error; <FileNodeList> terminates in <NodeList>"));
        if (c != ':')
          return fail(1609, KTXT_T("Parse error; Expecting <FullNodePath> in position %ld, but found %s"), pos,
                      text + commaPos);
        item->paths.push_back(TString(1, c));
        state = S5;
        break;
      // Behind ')' only the end or a comma may follow. The comma leads back to S0, so a further
      // item has to come after it.
      case S8:
        if (end) return true;
        if (c != ',')
          return fail(1623,
                      KTXT_T("Parse error; Illegal character, KTXT_LCHAR('%c'), at start of <OptFileNodeSubList> in ")
                          KTXT_T("position %ld"),
                      int(c), pos);
        state = S0;
        break;
    }
  }
}

using basalt_impl::Clear;
using basalt_impl::Give;

T *Dup(const TString &s) { return basalt_impl::HeapDup(s); }

// The mask is compared with whole values rather than tested bit by bit, so other combinations are
// refused. The default branches in the getter and setter rely on this: they see only the masks
// that have no case of their own.
bool ValidListMask(int mask) {
  return mask == KFNP_LIST_NAME || mask == KFNP_LIST_TITLE || mask == KFNP_LIST_NAME_TITLE ||
         mask == KFNP_LIST_NODE_PATH || mask == KFNP_LIST_ITEM;
}

// Length of the identifier prefix of a node path: [':'] name {':' name},
// name = letters, digits, '$', '_'; a ':' without a name after it makes the
// prefix invalid (0).
size_t IdentifierPrefix(const TString &s) {
  auto isName = [](T c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
  };
  // For ":layer_1...:x" the scan passes the colon and the name and stops at the first dot, giving
  // 8. ":" alone and "a::b" give 0, because a name is empty there.
  size_t i = 0;
  if (i < s.size() && s[i] == ':') ++i;
  size_t start = i;
  while (i < s.size() && isName(s[i])) ++i;
  if (i == start) return 0;
  while (i < s.size() && s[i] == ':') {
    start = ++i;
    while (i < s.size() && isName(s[i])) ++i;
    if (i == start) return 0;
  }
  return i;
}

// Stops at the first entry without a name, so the array must be filled without gaps and end in an
// entry whose name is null.
void FreeNodes(Kfnp_Node *nodes) {
  if (!nodes) return;
  for (Kfnp_Node *n = nodes; n->name; ++n) {
    kmsc_HeapFree(n->name);
    kmsc_HeapFree(n->value);
  }
  kmsc_HeapFree(nodes);
}

}  // namespace

extern "C" {

// Parses the list, picks one item and one of its node paths, and returns the part chosen by mask
// as a new heap string that the caller frees. Name, title or path alone come back without
// protecting backslashes; the combined forms stay raw, so they can be parsed again.
T *kfnp_FileNodeListGet(const T *list, int mask, int item, int nodePath, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNodeListGet");
  if (!list) {
    Give(err, Report(fn, 755, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  if (!ValidListMask(mask)) {
    Give(err, Report(fn, 768, nullptr, KTXT_T("Invalid options specification")));
    return nullptr;
  }
  std::vector<Item> items;
  Kerr_ErrorReport *r = nullptr;
  if (!ParseList(list, &items, &r)) {
    Give(err, Report(fn, 773, r, KTXT_T("FileNodeListParse failed")));
    return nullptr;
  }
  // The list is not null here, so a successful parse has left at least one item to index.
  const Item &it = items[static_cast<size_t>(ClampGet(item, static_cast<int>(items.size())))];
  const int np = static_cast<int>(it.paths.size());
  // An item without node paths gives an empty path, not an error.
  const TString path = np ? it.paths[static_cast<size_t>(ClampGet(nodePath, np))] : TString();
  TString out;
  switch (mask) {
    case KFNP_LIST_NAME: out = Strip(it.name); break;
    case KFNP_LIST_TITLE: out = Strip(it.title); break;
    // Without a title the parentheses are dropped too, even if the item has node paths.
    case KFNP_LIST_NAME_TITLE: out = it.title.empty() ? it.name : it.name + KTXT_T("(") + it.title + KTXT_T(")"); break;
    case KFNP_LIST_NODE_PATH: out = Strip(path); break;
    // Only KFNP_LIST_ITEM arrives here. A copy is cut down to the chosen path and rebuilt:
    // "f(T:a,:b)" with the second path selected gives "f(T:b)".
    default: {
      Item one = it;
      one.paths.clear();
      if (np) one.paths.push_back(path);
      out = Rebuild(one);
    }
  }
  T *result = Dup(out);
  if (!result) Give(err, Report(fn, 870, nullptr, KTXT_T("No memory")));
  return result;
}

// Parses the whole list, changes one item and writes everything out again, so the untouched items
// keep their raw text. The input strings are not modified; the result is a new heap string.
T *kfnp_FileNodeListSet(const T *list, const T *data, int mask, int item, int nodePath, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNodeListSet");
  if (!list || !data) {
    Give(err, Report(fn, 1061, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  if (!ValidListMask(mask)) {
    Give(err, Report(fn, 1074, nullptr, KTXT_T("Invalid options specification")));
    return nullptr;
  }
  std::vector<Item> items;
  Kerr_ErrorReport *r = nullptr;
  if (!ParseList(list, &items, &r)) {
    Give(err, Report(fn, 1088, r, KTXT_T("FileNodeListParse failed")));
    return nullptr;
  }
  const size_t index = static_cast<size_t>(ClampSet(item, static_cast<int>(items.size())));
  // An index equal to the size asks for a new item. Only masks that supply a name may create one,
  // since a title or node path has to belong to an existing item.
  if (index == items.size()) {
    if (mask == KFNP_LIST_TITLE) {
      Give(err, Report(fn, 1136, nullptr, KTXT_T("Cannot modify title of non-existent <FileNodeListItem>")));
      return nullptr;
    }
    if (mask == KFNP_LIST_NODE_PATH) {
      Give(err, Report(fn, 1152, nullptr, KTXT_T("Cannot modify a <NodePath> of a non-existent <FileNodeListItem>")));
      return nullptr;
    }
    items.push_back(Item());
  }
  Item &it = items[index];
  switch (mask) {
    case KFNP_LIST_NAME:
      // The count is of no interest; the call is made for its report, which tells whether data is
      // a well-formed file name.
      FileNameCount(data, &r);
      if (r) {
        Give(err, Report(fn, 1118, r, KTXT_T("FileNameParse failed")));
        return nullptr;
      }
      // data is plain text here, so the characters that would end a name in ParseList get a
      // backslash: "a,b" is stored as "a\,b".
      it.name = Enclose(data, KTXT_T("(,\\"));
      break;
    case KFNP_LIST_TITLE:
      // ':' is protected because it would end the title. A comma needs no backslash, since
      // ParseList reads it as part of the title.
      it.title = Enclose(data, KTXT_T("):\\"));
      it.spec = true;
      break;
    case KFNP_LIST_NODE_PATH: {
      NodeCount(data, &r);
      if (r) {
        Give(err, Report(fn, 1160, r, KTXT_T("NodePathParse failed")));
        return nullptr;
      }
      // ParseList begins a path only at a ':', so a path without one could not be read back from
      // the rebuilt list.
      if (data[0] != ':') {
        Give(err, Report(fn, 1164, nullptr, KTXT_T("<NodePath> is not a <FullNodePath>")));
        return nullptr;
      }
      // ':' is left alone here because it separates the nodes within a path; ')' and ',' would end
      // the path.
      const TString enclosed = Enclose(data, KTXT_T("),\\"));
      const size_t j = static_cast<size_t>(ClampSet(nodePath, static_cast<int>(it.paths.size())));
      // The first path is simply added, whatever nodePath says. Otherwise an index past the end
      // extends the last path: with :a present, data ":b" makes it ":a:b", still a single path.
      if (it.paths.empty()) it.paths.push_back(enclosed);
      else if (j == it.paths.size()) it.paths.back() += enclosed;  // written directly behind the last node path
      else it.paths[j] = enclosed;
      it.spec = true;
      break;
    }
    default: {
      // Name with title (63), or name, title and one node path (511): the
      // data is taken unchanged.
      std::vector<Item> parsed;
      // Two items in data parse without an error and leave r null, so a report is made up to serve
      // as the cause.
      if (!ParseList(data, &parsed, &r) || parsed.size() != 1) {
        if (!r) r = Report(KTXT_T("FileNodeListParse"), 1437, nullptr, KTXT_T("Parse error; more than one item"));
        Give(err, Report(fn, 1180, r, KTXT_T("FileNodeListParse failed")));
        return nullptr;
      }
      const Item &d = parsed[0];
      it.name = d.name;
      it.title = d.title;
      // Only the first path of data is used. Unlike with KFNP_LIST_NODE_PATH, an index past the
      // end adds a separate path. With the name-and-title mask the item's old paths stay.
      if (mask == KFNP_LIST_ITEM && !d.paths.empty()) {
        const size_t j = static_cast<size_t>(ClampSet(nodePath, static_cast<int>(it.paths.size())));
        if (j == it.paths.size()) it.paths.push_back(d.paths[0]);
        else it.paths[j] = d.paths[0];
      }
      // Paths that were kept still need the parentheses even if the new title is empty: putting
      // "g" into "f(T:a)" with the name-and-title mask gives "g(:a)".
      it.spec = !it.title.empty() || !it.paths.empty() || d.spec;
    }
  }
  T *result = Dup(RebuildList(items));
  if (!result) Give(err, Report(fn, 1190, nullptr, KTXT_T("No memory")));
  return result;
}

// A negative item asks for the number of items, any other value for the number of node paths in
// the chosen item. A null list gives 0.
int kfnp_FileNodeListLength(const T *list, int item, Kerr_ErrorReport **err) {
  Clear(err);
  std::vector<Item> items;
  Kerr_ErrorReport *r = nullptr;
  // A syntax error does not end the call: it is reported, and the count covers what was parsed
  // before it. "a," gives 1 along with the error.
  const bool ok = ParseList(list, &items, &r);
  if (!ok) Give(err, Report(KTXT_T("kfnp_FileNodeListLength"), 1386, r, KTXT_T("FileNodeListParse failed")));
  // The test for no items also keeps the line below from indexing an empty vector.
  if (item < 0 || items.empty()) return static_cast<int>(items.size());
  return static_cast<int>(items[static_cast<size_t>(ClampGet(item, static_cast<int>(items.size())))].paths.size());
}

// Returns the item's file name without protecting backslashes; an error from the getter becomes
// the cause of this function's own report.
T *kfnp_FileNodeListGetNonNodePart(const T *list, int item, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  T *out = kfnp_FileNodeListGet(list, KFNP_LIST_NAME, item, 0, &r);
  if (r)
    Give(err,
         Report(KTXT_T("kfnp_FileNodeListGetNonNodePart"), 452, r, KTXT_T("kfnp_FileNodeListGetNonNodePart fail")));
  return out;
}

// Builds a one-item list in steps, feeding the result of each setter call into the next: name,
// then title, then node path. The name has to come first, as the later parts are attached to that
// item. File "a.img", title "T" and path ":n" give "a.img(T:n)".
T *kfnp_FileNodeCreate(const T *directory, const T *file, const T *title, const T *nodePath, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNodeCreate");
  Kerr_ErrorReport *r = nullptr;
  LegacyHelperTemplate<T> name;
  if (directory) {
    name = kfnp_FileNameAddName(directory, file, &r);
    if (r) {
      Give(err, kerr_CreateErrorReport(fn, 3603, 1, r, KTXT_T("Unable to compose file name for file node")));
      return nullptr;
    }
  } else {
    // Without a directory, a null file counts as an empty name.
    name = kstr_Duplicate(file ? file : KTXT_T(""));
  }
  LegacyHelperTemplate<T> list = kfnp_FileNodeListSet(KTXT_T(""), name, KFNP_LIST_NAME, 0, 0, &r);
  if (r) {
    Give(err, Report(fn, 3608, r, KTXT_T("kfnp_FileNodeListSet fail")));
    return nullptr;
  }
  if (title) {
    T *next = kfnp_FileNodeListSet(list, title, KFNP_LIST_TITLE, 0, 1, &r);
    if (r) {
      Give(err, Report(fn, 3619, r, KTXT_T("Problem adding title to file name")));
      return nullptr;
    }
    list = next;
  }
  if (nodePath) {
    LegacyHelperTemplate<T> full;
    // The setter accepts only paths that begin with ':', so a relative one is first joined to the
    // root path ":".
    if (nodePath[0] != ':') {
      full = kfnp_NodePathSet(KTXT_T(":"), nodePath, KFNP_LAST_NODE, 0, &r);
      if (r) {
        Give(err, Report(fn, 3630, r, KTXT_T("Problem setting file node in node path")));
        return nullptr;
      }
    } else {
      full = kstr_Duplicate(nodePath);
    }
    T *next = kfnp_FileNodeListSet(list, full, KFNP_LIST_NODE_PATH, 0, 1, &r);
    if (r) {
      Give(err, Report(fn, 3650, r, KTXT_T("Unable to set node for file node")));
      return nullptr;
    }
    list = next;
  }
  return list.Release();
}

// Turns the list into an array of file names, each with an optional array of nodes. Names and
// values are separate heap strings, released together by kfnp_FreeNodeList.
Kfnp_FileNodeList *kfnp_FileNodeParseEx(const T *list, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNodeParseEx");
  std::vector<Item> items;
  Kerr_ErrorReport *r = nullptr;
  if (!ParseList(list, &items, &r)) {
    Give(err, Report(fn, 1, r, KTXT_T("FileNodeListParse failed")));
    return nullptr;
  }
  // One entry more than there are items. The last one is not written here, yet readers stop at an
  // entry whose two pointers are null, so the block has to arrive zero-filled. The node arrays
  // below depend on the same.
  auto *out = static_cast<Kfnp_FileNode *>(kmsc_HeapMalloc((items.size() + 1) * sizeof(Kfnp_FileNode)));
  if (!out) {
    Give(err, Report(fn, 2, nullptr, KTXT_T("No memory")));
    return nullptr;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const Item &it = items[i];
    out[i].fileName = Dup(Strip(it.name));
    if (it.paths.empty()) continue;
    auto *nodes = static_cast<Kfnp_Node *>(kmsc_HeapMalloc((it.paths.size() + 1) * sizeof(Kfnp_Node)));
    out[i].nodes = nodes;
    if (!out[i].fileName || !nodes) {
      // The partly filled array can be passed on as it is: the release walks only as far as
      // entries have been set.
      kfnp_FreeNodeList(out, nullptr);
      Give(err, Report(fn, 2, nullptr, KTXT_T("No memory")));
      return nullptr;
    }
    size_t k = 0;
    for (const TString &raw : it.paths) {
      // The backslashes go before the split, so a protected character is judged here like a plain
      // one.
      const TString path = Strip(raw);
      const size_t prefix = IdentifierPrefix(path);
      // What follows the identifier prefix decides the case. Nothing: the whole path is the name.
      // Three dots: ":a...:b" gives name ":a" and value ":b". Another dot, as in ":a.b", fails the
      // whole call. Anything else ends this item's nodes, and the next item goes on.
      const TString rest = path.substr(prefix);
      if (rest.empty()) {
        nodes[k].name = Dup(path);
      } else if (rest.compare(0, 3, KTXT_T("...")) == 0) {
        nodes[k].name = Dup(path.substr(0, prefix));
        const TString value = rest.substr(3);
        Kerr_ErrorReport *vr = nullptr;
        const int count = value.empty() ? 0 : NodeCount(value.c_str(), &vr);
        // A value that is not a valid node path is dropped without an error; the entry keeps its
        // name and has no value.
        if (vr) kerr_DeleteErrorReportEx(&vr);
        else if (count > 0) nodes[k].value = Dup(value);
      } else if (rest[0] == '.') {
        kfnp_FreeNodeList(out, nullptr);
        Give(err, Report(fn, 3, nullptr, KTXT_T("Invalid node path %s"), path.c_str()));
        return nullptr;
      } else {
        break;  // an empty entry ends the item's nodes for its readers
      }
      ++k;
    }
  }
  return out;
}

// Wraps kfnp_FileNodeParseEx with a stricter entry check and one general message: null and empty
// lists are refused, and the detailed parse report is deleted rather than handed on.
Kfnp_FileNodeList *kfnp_FileNodeListParse(const T *list, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNodeListParse");
  if (!list || !*list) {
    Give(err, kerr_CreateErrorReport(fn, 1, 1, nullptr, KTXT_T("File name length equals zero.")));
    return nullptr;
  }
  Kerr_ErrorReport *r = nullptr;
  Kfnp_FileNodeList *out = kfnp_FileNodeParseEx(list, &r);
  kerr_DeleteErrorReportEx(&r);
  if (!out) Give(err, kerr_CreateErrorReport(fn, 1, 1, nullptr, KTXT_T("Syntax error in file node list")));
  return out;
}

void kfnp_FreeNodeList(Kfnp_FileNodeList *list, Kerr_ErrorReport **err) {
  Clear(err);
  if (!list) return;
  // An entry counts as the end only when both pointers are null, so one whose name could not be
  // allocated but whose nodes exist is still released.
  for (Kfnp_FileNode *item = list; item->fileName || item->nodes; ++item) {
    kmsc_HeapFree(item->fileName);
    FreeNodes(item->nodes);
  }
  kmsc_HeapFree(list);
}

}  // extern "C"

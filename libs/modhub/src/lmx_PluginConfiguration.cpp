// Reader and writer of plug-in description files over pugixml.
//
// The reader parses the whole document (whitespace kept), then walks the
// tree and checks order, occurrences, namespaces and attributes, filling the
// bindings up to the first rejected point. pugixml keeps what it parsed
// before a syntax error, so a document cut short still gives the elements
// before the fault.
#include "lmx_PluginConfiguration.h"

#include <ktxt.h>

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace ostra {
namespace plugin {

// Reads plug-in descriptions into the binding classes and writes them back. Every unmarshal
// overload ends in ReadDocument, which has pugixml build a tree and lets Reader check it and fill
// the items; the first error ends the walk, and what was filled by then stays. Every marshal
// overload ends in the stream one, and the file overloads put the finished text in place through a
// temporary file. This namespace ties the two directions together: the writer declares it and the
// reader accepts only elements bound to it.
const char kPluginConfigurationNS[] = "urn:lumisca:modhub:plugin-configuration:1";

namespace {

// Attributes in this namespace are let through on any checked element, whatever prefix the
// document binds to it.
const char kSchemaInstanceNS[] = "http://www.w3.org/2001/XMLSchema-instance";

std::u16string Wide(const char *utf8) { return ktxt::widen(std::string(utf8 ? utf8 : "")); }

std::string Narrow(const char16_t *path) { return ktxt::narrow(std::u16string(path ? path : u"")); }

template <typename T>
void CopyList(std::vector<std::unique_ptr<T>> &to, const std::vector<std::unique_ptr<T>> &from) {
  // Items are held by unique_ptr, so each one is cloned. The clones are collected aside and
  // swapped in at the end, so an exception while copying leaves the target as it was.
  std::vector<std::unique_ptr<T>> copy;
  copy.reserve(from.size());
  for (const auto &p : from) copy.push_back(std::make_unique<T>(*p));
  to.swap(copy);
}

template <typename T>
T &GetGrowing(std::vector<std::unique_ptr<T>> &items, size_t index) {
  while (items.size() <= index) items.push_back(std::make_unique<T>());
  // The list was filled with default items up to index: asking an empty list for index 3 creates
  // four items and returns the last.
  return *items[index];
}

template <typename T>
void Insert(std::vector<std::unique_ptr<T>> &items, size_t index, const T &value) {
  // An index at or past the end appends, so index 5 in a list of two puts the value third.
  if (index >= items.size()) items.push_back(std::make_unique<T>(value));
  else items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::make_unique<T>(value));
}

// ---- Reading -------------------------------------------------------------

// Splits "p:name" into prefix and local name.
void SplitName(const char *qname, std::string &prefix, std::string &local) {
  const char *colon = std::strchr(qname, ':');
  if (colon) {
    prefix.assign(qname, colon);
    local.assign(colon + 1);
  } else {
    // The outputs may still hold an earlier name, so the prefix is cleared explicitly.
    prefix.clear();
    local.assign(qname);
  }
}

// The namespace URI bound to prefix at node (empty: none).
std::string ResolvePrefix(pugi::xml_node node, const std::string &prefix) {
  // This prefix is bound by the XML standard and needs no declaration in the document.
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  // An empty prefix looks for the default namespace in xmlns, and prefix p looks for xmlns:p.
  const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
  // Goes outward from the node, so the nearest declaration decides. The type test ends the walk at
  // the document node.
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    pugi::xml_attribute a = n.attribute(attr.c_str());
    if (a) return a.value();
  }
  // An undeclared prefix gives the same empty result as no namespace, so it cannot match the
  // configuration namespace.
  return std::string();
}

// Every namespace declaration in scope at node, innermost first wins.
std::vector<std::pair<std::string, std::string>> NamespacesInScope(pugi::xml_node node) {
  std::vector<std::pair<std::string, std::string>> out;
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    for (pugi::xml_attribute a : n.attributes()) {
      std::string name = a.name();
      std::string prefix;
      if (name == "xmlns") prefix.clear();
      else if (name.compare(0, 6, "xmlns:") == 0) prefix = name.substr(6);
      else continue;
      // The walk runs from inner to outer, so a prefix already collected hides outer ones: with p
      // bound to A here and to B on the parent, only A is kept.
      bool seen = false;
      for (const auto &p : out) seen = seen || p.first == prefix;
      if (!seen) out.emplace_back(prefix, a.value());
    }
  }
  return out;
}

// The end (one past the '>') of the element whose '<' is at start; the
// document is well formed up to there. npos when it does not end.
size_t ElementEnd(const std::string &src, size_t start) {
  // Counts open elements while scanning. In <a><b/></a> the depth is 1 after <a>, stays 1 over
  // <b/> and drops to 0 at </a>, giving 11.
  int depth = 0;
  size_t i = start;
  while (i < src.size()) {
    if (src[i] != '<') {
      ++i;
      continue;
    }
    // Comments, CDATA sections and processing instructions are jumped over whole, since they may
    // contain < or > that are not tags.
    if (src.compare(i, 4, "<!--") == 0) {
      const size_t e = src.find("-->", i + 4);
      if (e == std::string::npos) return e;
      i = e + 3;
    } else if (src.compare(i, 9, "<![CDATA[") == 0) {
      const size_t e = src.find("]]>", i + 9);
      if (e == std::string::npos) return e;
      i = e + 3;
    } else if (src.compare(i, 2, "<?") == 0) {
      const size_t e = src.find("?>", i + 2);
      if (e == std::string::npos) return e;
      i = e + 2;
    } else {
      const bool closing = src.compare(i, 2, "</") == 0;
      // A > inside a quoted attribute value, as in a="x>y", does not end the tag, so the open
      // quote character is remembered.
      char quote = 0;
      size_t j = i + 1;
      for (; j < src.size(); ++j) {
        const char c = src[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= src.size()) return std::string::npos;
      // A self-closed tag leaves the depth alone. If it is the starting element itself, the depth
      // is still 0 and the scan ends right after it.
      const bool empty = !closing && src[j - 1] == '/';
      if (closing) --depth;
      else if (!empty) ++depth;
      i = j + 1;
      if (depth == 0) return i;
    }
  }
  return std::string::npos;
}

// Walks the parsed tree from the root down and fills the bindings on the way. Each check returns
// ELMX_OK or an error, and the "if (auto e = ...)" pattern relies on ELMX_OK converting to false.
// When the document was cut short, the checks for missing parts are relaxed, because those parts
// may have stood behind the fault; checks on what is present still apply.
class Reader {
 public:
  Reader(const std::string &source, bool truncated) : m_src(source), m_truncated(truncated) {}

  // The offset of the last element the walk reached (its '<').
  ptrdiff_t LastElementStart() const { return m_at ? m_at.offset_debug() - 1 : -1; }

  lmx::elmx_error Root(pugi::xml_node root, std::vector<std::unique_ptr<c_PluginTypeInfo>> &items) {
    if (!root) return m_truncated ? lmx::ELMX_BAD_XML : lmx::ELMX_ELEMENT_NOT_FOUND;
    if (!IsTarget(root, "PluginConfiguration")) return lmx::ELMX_ELEMENT_NOT_FOUND;
    if (auto e = Attributes(root, false)) return e;
    for (pugi::xml_node child : root.children()) {
      if (auto e = Skippable(child)) return e;
      if (child.type() != pugi::node_element) continue;
      // Recorded before the name is checked, so that ReadDocument can tell whether a rejected
      // element is the one the syntax error cut short.
      m_at = child;
      if (!IsTarget(child, "PluginTypeInfo")) return lmx::ELMX_UNEXPECTED_ELEMENT;
      // Appended before it is filled: if TypeInfo fails, the partly read entry stays as the last
      // item.
      items.push_back(std::make_unique<c_PluginTypeInfo>());
      if (auto e = TypeInfo(child, *items.back())) return e;
    }
    // A complete document needs at least one PluginTypeInfo.
    if (items.empty() && !m_truncated) return lmx::ELMX_OCCURRENCE_ERROR;
    return lmx::ELMX_OK;
  }

 private:
  bool IsTarget(pugi::xml_node node, const char *local) {
    std::string prefix, name;
    SplitName(node.name(), prefix, name);
    // Compares the namespace and not the prefix, so <m:Property> with m bound to the namespace
    // counts the same as <Property> under a matching default namespace.
    return name == local && ResolvePrefix(node, prefix) == kPluginConfigurationNS;
  }

  // Comments, processing instructions and blank text may stand between
  // elements; other text may not.
  lmx::elmx_error Skippable(pugi::xml_node node) {
    // Elements also come back as ELMX_OK, so callers still have to filter by node type afterwards.
    // CDATA counts as text here.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      for (const char *p = node.value(); *p; ++p)
        if (!std::strchr(" \t\r\n", *p)) return lmx::ELMX_UNEXPECTED_CONTENT;
    }
    return lmx::ELMX_OK;
  }

  // Namespace declarations and schema-instance attributes are allowed
  // everywhere; Type only on PluginTypeInfo, exactly once there.
  lmx::elmx_error Attributes(pugi::xml_node node, bool takesType, std::u16string *type = nullptr,
                             bool *typeSet = nullptr) {
    // pugixml accepts repeated attributes, so names are collected and compared here, as written
    // with their prefix. With takesType set, type and typeSet must both point to variables.
    std::vector<std::string> names;
    for (pugi::xml_attribute a : node.attributes()) {
      const std::string name = a.name();
      for (const auto &n : names)
        if (n == name) return lmx::ELMX_DUPLICATE_ATTRIBUTE;
      names.push_back(name);
      if (name == "xmlns" || name.compare(0, 6, "xmlns:") == 0) continue;
      std::string prefix, local;
      SplitName(name.c_str(), prefix, local);
      // The prefix is resolved from this node outward, so a declaration on the same element
      // counts, even one that follows the attribute.
      if (!prefix.empty() && ResolvePrefix(node, prefix) == kSchemaInstanceNS) continue;
      if (takesType && prefix.empty() && local == "Type") {
        *type = Wide(a.value());
        *typeSet = true;
        continue;
      }
      // This also catches attributes such as xml:lang, whose prefix resolves to a different
      // namespace.
      return lmx::ELMX_UNEXPECTED_ATTRIBUTE;
    }
    if (takesType && !*typeSet && !m_truncated) return lmx::ELMX_ATTRIBUTE_MISSING;
    return lmx::ELMX_OK;
  }

  // The text of a simple element, exactly as written (escapes resolved).
  lmx::elmx_error Text(pugi::xml_node node, std::u16string &out) {
    if (auto e = Attributes(node, false)) return e;
    // A comment inside the text splits it into several nodes; the pieces are joined, so
    // ab<!--x-->cd gives abcd.
    std::string text;
    for (pugi::xml_node c : node.children()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
      else if (c.type() == pugi::node_element) return lmx::ELMX_UNEXPECTED_CONTENT;
    }
    out = Wide(text.c_str());
    return lmx::ELMX_OK;
  }

  lmx::elmx_error TypeInfo(pugi::xml_node node, c_PluginTypeInfo &info) {
    std::u16string type;
    bool typeSet = false;
    if (auto e = Attributes(node, true, &type, &typeSet)) return e;
    // Set before the children are read, so an entry rejected further down still carries its type.
    if (typeSet) info.set_Type(type);
    // The required order. The first four must be present and the last two are optional; the
    // positions are also the case numbers of the switch below.
    static const char *const kOrder[] = {"Name", "Description", "Provider", "Version", "PropertyMap", "Custom"};
    int next = 0;  // index in kOrder of the first element still allowed
    for (pugi::xml_node child : node.children()) {
      if (auto e = Skippable(child)) return e;
      if (child.type() != pugi::node_element) continue;
      m_at = child;
      int at = -1;
      // Searches only from next onward, so a repeated element or one that comes too late is not
      // found and ends as ELMX_UNEXPECTED_ELEMENT.
      for (int k = next; k < 6 && at < 0; ++k)
        if (IsTarget(child, kOrder[k])) at = k;
      if (at < 0) return lmx::ELMX_UNEXPECTED_ELEMENT;
      // With next at 1, a Provider (2) would skip Description and is refused. With next at 4,
      // Custom (5) may follow Version directly, since PropertyMap is optional.
      if (at > next && next < 4) return lmx::ELMX_OCCURRENCE_ERROR;  // a required element skipped
      next = at + 1;
      std::u16string text;
      switch (at) {
        case 0:
        case 1:
        case 2:
        case 3:
          if (auto e = Text(child, text)) return e;
          if (at == 0) info.set_Name(text);
          if (at == 1) info.set_Description(text);
          if (at == 2) info.set_Provider(text);
          if (at == 3) info.set_Version(text);
          break;
        case 4:
          // An empty map is assigned first and then filled in place, so properties read before an
          // error remain in the entry.
          info.assign_PropertyMap(c_PropertyMap());
          if (auto e = PropertyMap(child, info.get_PropertyMap())) return e;
          break;
        default:
          info.assign_Custom(c_Custom());
          if (auto e = Custom(child, info.get_Custom())) return e;
          break;
      }
    }
    // next reaches 4 only once Version has been read.
    if (next < 4 && !m_truncated) return lmx::ELMX_OCCURRENCE_ERROR;
    return lmx::ELMX_OK;
  }

  // Accepts any number of Property elements, including none, each holding exactly one Name
  // followed by one Value.
  lmx::elmx_error PropertyMap(pugi::xml_node node, c_PropertyMap &map) {
    if (auto e = Attributes(node, false)) return e;
    for (pugi::xml_node child : node.children()) {
      if (auto e = Skippable(child)) return e;
      if (child.type() != pugi::node_element) continue;
      m_at = child;
      if (!IsTarget(child, "Property")) return lmx::ELMX_UNEXPECTED_ELEMENT;
      // Appended before its parts are checked, so a half-read property stays in the map when an
      // error follows.
      c_Property &p = map.append_Property();
      if (auto e = Attributes(child, false)) return e;
      int next = 0;
      for (pugi::xml_node part : child.children()) {
        if (auto e = Skippable(part)) return e;
        if (part.type() != pugi::node_element) continue;
        m_at = part;
        // next counts the parts already read: 0 asks for Name, 1 for Value, and after that a
        // further element is an error whatever its name.
        const char *want = next == 0 ? "Name" : next == 1 ? "Value" : nullptr;
        if (!want) return lmx::ELMX_OCCURRENCE_ERROR;
        if (!IsTarget(part, want)) {
          // Tells a known element in the wrong place from an unknown one: Value before Name is an
          // occurrence error, while any other name is an unexpected element.
          const bool known = IsTarget(part, "Name") || IsTarget(part, "Value");
          return known ? lmx::ELMX_OCCURRENCE_ERROR : lmx::ELMX_UNEXPECTED_ELEMENT;
        }
        std::u16string text;
        if (auto e = Text(part, text)) return e;
        if (next == 0) p.set_Name(text);
        else p.set_Value(text);
        ++next;
      }
      if (next < 2 && !m_truncated) return lmx::ELMX_OCCURRENCE_ERROR;
    }
    return lmx::ELMX_OK;
  }

  // Takes exactly one child element of any name and keeps it as source text instead of
  // interpreting it.
  lmx::elmx_error Custom(pugi::xml_node node, c_Custom &custom) {
    if (auto e = Attributes(node, false)) return e;
    pugi::xml_node only;
    for (pugi::xml_node child : node.children()) {
      if (auto e = Skippable(child)) return e;
      if (child.type() != pugi::node_element) continue;
      if (only) return lmx::ELMX_BAD_ANY;
      only = child;
    }
    if (!only) return m_truncated ? lmx::ELMX_OK : lmx::ELMX_BAD_ANY;
    // The child's exact source text: from its '<' to the end of its end tag.
    const ptrdiff_t nameAt = only.offset_debug();
    // pugixml reports where the element's name begins, one past its <, so an offset below 1 leaves
    // no room for the bracket.
    if (nameAt < 1 || static_cast<size_t>(nameAt) > m_src.size()) return lmx::ELMX_BAD_ANY;
    const size_t start = static_cast<size_t>(nameAt) - 1;
    const size_t end = ElementEnd(m_src, start);
    // In a cut-off document a missing end is put down to the syntax error.
    if (end == std::string::npos) return m_truncated ? lmx::ELMX_BAD_XML : lmx::ELMX_BAD_ANY;
    std::string prefix, local;
    SplitName(only.name(), prefix, local);
    lmx::c_any_info any(ResolvePrefix(only, prefix), local, m_src.substr(start, end - start));
    // Collected from the Custom element and not from its child: the child's own declarations are
    // already part of the copied text, while those further out would otherwise be lost with the
    // context.
    any.set_namespace_map(NamespacesInScope(node));
    custom.set_any(any);
    return lmx::ELMX_OK;
  }

  // Held by reference, so the string must outlive the reader. It must also be the very text that
  // was parsed, because node offsets are used as indexes into it.
  const std::string &m_src;
  bool m_truncated;

 public:
  // Last element reached, or a null node before the first child of the root; ReadDocument reads it
  // after a failed walk.
  pugi::xml_node m_at;
};

lmx::elmx_error ReadDocument(const std::string &input, std::vector<std::unique_ptr<c_PluginTypeInfo>> &items) {
  // Cleared before anything can fail, so items from an earlier read do not survive a failed one.
  items.clear();
  // Offsets into the source must match the parser's: drop a byte-order mark.
  const std::string source = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? input.substr(3) : input;
  pugi::xml_document doc;
  // The text as written: blank text kept, no line-end or attribute changes
  // beyond what XML itself requires.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;
  // load_buffer works on its own copy, which leaves source unchanged for cutting out the text of
  // Custom.
  const pugi::xml_parse_result parsed = doc.load_buffer(source.data(), source.size(), options, pugi::encoding_utf8);
  // Any parse failure counts as truncated; the tree then holds whatever was parsed before it.
  const bool truncated = parsed.status != pugi::status_ok;
  pugi::xml_node root;
  for (pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_element) {
      // pugixml allows several top-level elements, but an XML document has only one.
      if (root) return lmx::ELMX_BAD_XML;
      root = n;
    } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      for (const char *p = n.value(); *p; ++p)
        if (!std::strchr(" \t\r\n", *p)) return lmx::ELMX_BAD_XML;
    }
  }
  // A self-closed root has no content at all.
  Reader reader(source, truncated);
  const lmx::elmx_error e = reader.Root(root, items);
  if (e != lmx::ELMX_OK) {
    // An element whose start tag the syntax error cut short is a syntax
    // error, not a misnamed element.
    if (truncated && reader.m_at) {
      // Finds the last < at or before the fault. If the last element reached starts there, its own
      // start tag is the broken one: a document ending in <Nam reports ELMX_BAD_XML and not an
      // unexpected element.
      const size_t lastOpen = source.rfind('<', parsed.offset > 0 ? static_cast<size_t>(parsed.offset) : 0);
      if (lastOpen != std::string::npos && reader.LastElementStart() >= static_cast<ptrdiff_t>(lastOpen))
        return lmx::ELMX_BAD_XML;
    }
    return e;
  }
  // A walk without errors over a cut-off document still reports the syntax error, while the items
  // read so far stay available.
  return truncated ? lmx::ELMX_BAD_XML : lmx::ELMX_OK;
}

bool ReadFile(const std::string &path, std::string &out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files are read; directories, pipes and devices are refused. Checking the open
  // descriptor ensures that the file tested is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal before any data arrived is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // out may already hold part of the file here, so its content counts only when the result is
      // true.
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// ---- Writing -------------------------------------------------------------

void Escape(std::ostream &out, const std::u16string &text, bool attribute) {
  for (char c : ktxt::narrow(text)) {
    switch (c) {
      case '&': out << "&amp;"; break;
      case '<': out << "&lt;"; break;
      case '>': out << "&gt;"; break;
      case '"':
        // Attribute values are written between double quotes, so only there would a plain quote
        // end the value early.
        if (attribute) out << "&quot;";
        else out << c;
        break;
      // An XML parser turns a raw carriage return into a line feed, so it is written as a
      // character reference to survive reading back.
      case '\r': out << "&#13;"; break;
      default: out << c;
    }
  }
}

// Writes one text element on its own line: level 2, Name and A&B give two tabs and
// <Name>A&amp;B</Name>. Only the text is escaped, so name must be a valid element name already.
void Simple(std::ostream &out, int level, const char *name, const std::u16string &text) {
  out << std::string(static_cast<size_t>(level), '\t') << '<' << name << '>';
  Escape(out, text, false);
  out << "</" << name << ">\n";
}

}  // namespace

// ---- c_Property ------------------------------------------------------------

c_Property::c_Property() = default;
c_Property::c_Property(const c_Property &other) = default;
c_Property &c_Property::operator=(const c_Property &other) = default;
c_Property::~c_Property() = default;
void c_Property::swap(c_Property &o) {
  std::swap(m_name, o.m_name);
  std::swap(m_value, o.m_value);
  std::swap(m_nameSet, o.m_nameSet);
  std::swap(m_valueSet, o.m_valueSet);
}
void c_Property::reset() { *this = c_Property(); }
// Marks the field as set even when the text is empty; the flag tells an empty value from a missing
// one.
lmx::elmx_error c_Property::set_Name(const std::u16string &v) {
  m_name = v;
  m_nameSet = true;
  return lmx::ELMX_OK;
}
lmx::elmx_error c_Property::set_Value(const std::u16string &v) {
  m_value = v;
  m_valueSet = true;
  return lmx::ELMX_OK;
}

// ---- c_PropertyMap ---------------------------------------------------------

c_PropertyMap::c_PropertyMap() = default;
// Copies the properties themselves, so the two maps share nothing afterwards.
c_PropertyMap::c_PropertyMap(const c_PropertyMap &other) { CopyList(m_items, other.m_items); }
c_PropertyMap &c_PropertyMap::operator=(const c_PropertyMap &other) {
  if (this != &other) CopyList(m_items, other.m_items);
  return *this;
}
c_PropertyMap::~c_PropertyMap() = default;
void c_PropertyMap::swap(c_PropertyMap &o) { m_items.swap(o.m_items); }
void c_PropertyMap::reset() { m_items.clear(); }
// On a const map an index past the end throws std::out_of_range, whereas the non-const overload
// below grows the map to reach it.
const c_Property &c_PropertyMap::get_Property(size_t index) const { return *m_items.at(index); }
c_Property &c_PropertyMap::get_Property(size_t index) { return GetGrowing(m_items, index); }
// Each item has its own allocation, so the returned reference stays valid while more are appended,
// until that item is removed.
c_Property &c_PropertyMap::append_Property() {
  m_items.push_back(std::make_unique<c_Property>());
  return *m_items.back();
}
lmx::elmx_error c_PropertyMap::append_Property(const c_Property &value) {
  m_items.push_back(std::make_unique<c_Property>(value));
  return lmx::ELMX_OK;
}
lmx::elmx_error c_PropertyMap::insert_Property(size_t index, const c_Property &value) {
  Insert(m_items, index, value);
  return lmx::ELMX_OK;
}
// An index past the end is ignored.
void c_PropertyMap::delete_Property(size_t index) {
  if (index < m_items.size()) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}
// On an empty map this creates the first property instead of failing.
c_Property &c_PropertyMap::back_Property() {
  if (m_items.empty()) return append_Property();
  return *m_items.back();
}
void c_PropertyMap::assign_Property(const std::vector<c_Property> &values) {
  m_items.clear();
  for (const auto &v : values) m_items.push_back(std::make_unique<c_Property>(v));
}

// ---- c_Custom ----------------------------------------------------------------

c_Custom::c_Custom() = default;
c_Custom::~c_Custom() = default;
void c_Custom::swap(c_Custom &o) {
  std::swap(m_any, o.m_any);
  std::swap(m_set, o.m_set);
}
void c_Custom::reset() { *this = c_Custom(); }
void c_Custom::get_any(std::string &ns, std::string &name, std::string &value) const {
  ns = m_any.get_namespace();
  name = m_any.get_name();
  value = m_any.get_value();
}
void c_Custom::set_any(const lmx::c_any_info &any) {
  m_any = any;
  m_set = true;
}
// Takes only the text; no namespace or name is derived from it. The text is not checked here, and
// marshal writes it as it stands.
lmx::elmx_error c_Custom::set_any(const std::string &xml) {
  m_any.set_value(xml);
  m_set = true;
  return lmx::ELMX_OK;
}

// ---- c_PluginTypeInfo ----------------------------------------------------------

c_PluginTypeInfo::c_PluginTypeInfo() = default;
c_PluginTypeInfo::~c_PluginTypeInfo() = default;
// The qualified call picks the standard template, which moves or copies whole objects, so it does
// not come back to this member.
void c_PluginTypeInfo::swap(c_PluginTypeInfo &o) { std::swap(*this, o); }
void c_PluginTypeInfo::reset() { *this = c_PluginTypeInfo(); }
// Generates the setters of the five required fields; each stores the text and raises the flag that
// is_occurs_ok looks at.
#define MODHUB_SETTER(Field, member, flag)                                 \
  lmx::elmx_error c_PluginTypeInfo::set_##Field(const std::u16string &v) { \
    (member) = v;                                                          \
    (flag) = true;                                                         \
    return lmx::ELMX_OK;                                                   \
  }
MODHUB_SETTER(Type, m_type, m_typeSet)
MODHUB_SETTER(Name, m_name, m_nameSet)
MODHUB_SETTER(Description, m_description, m_descriptionSet)
MODHUB_SETTER(Provider, m_provider, m_providerSet)
MODHUB_SETTER(Version, m_version, m_versionSet)
#undef MODHUB_SETTER
c_PropertyMap &c_PluginTypeInfo::assign_PropertyMap(const c_PropertyMap &value) {
  // The returned reference is the member itself, so callers can assign an empty map and go on
  // filling it.
  m_propertyMap = value;
  m_propertyMapSet = true;
  return m_propertyMap;
}
// Lowering the flag makes marshal leave the element out, whereas a map that is set but empty is
// still written as <PropertyMap/>.
void c_PluginTypeInfo::unset_PropertyMap() {
  m_propertyMap.reset();
  m_propertyMapSet = false;
}
c_Custom &c_PluginTypeInfo::assign_Custom(const c_Custom &value) {
  m_custom = value;
  m_customSet = true;
  return m_custom;
}
void c_PluginTypeInfo::unset_Custom() {
  m_custom.reset();
  m_customSet = false;
}
// True once all five required fields have been set, even to empty texts. PropertyMap and Custom
// are optional and not looked at.
bool c_PluginTypeInfo::is_occurs_ok() const {
  return m_typeSet && m_nameSet && m_descriptionSet && m_providerSet && m_versionSet;
}

// ---- c_PluginConfiguration -----------------------------------------------------

c_PluginConfiguration::c_PluginConfiguration() = default;
c_PluginConfiguration::c_PluginConfiguration(const c_PluginConfiguration &other) { CopyList(m_items, other.m_items); }
c_PluginConfiguration &c_PluginConfiguration::operator=(const c_PluginConfiguration &other) {
  if (this != &other) CopyList(m_items, other.m_items);
  return *this;
}
// Body of the constructors that read. The error pointer may be null, in which case the outcome is
// lost; after a failure the object holds the items read up to that point.
#define MODHUB_READING_CTOR(...)                      \
  {                                                   \
    if (error) *error = lmx::ELMX_UNDEFINED_ERROR;    \
    const lmx::elmx_error e = unmarshal(__VA_ARGS__); \
    if (error) *error = e;                            \
  }
// Each macro use supplies a whole constructor body, so the next constructor starts on the same
// line, directly behind it.
c_PluginConfiguration::c_PluginConfiguration(const char *fileName, lmx::elmx_error *error)
    MODHUB_READING_CTOR(fileName) c_PluginConfiguration::c_PluginConfiguration(const char16_t *fileName,
                                                                               lmx::elmx_error *error)
        MODHUB_READING_CTOR(fileName) c_PluginConfiguration::c_PluginConfiguration(const char *memory, size_t length,
                                                                                   lmx::elmx_error *error)
            MODHUB_READING_CTOR(memory, length) c_PluginConfiguration::c_PluginConfiguration(const std::string &text,
                                                                                             lmx::elmx_error *error)
                MODHUB_READING_CTOR(text) c_PluginConfiguration::c_PluginConfiguration(const lmx::c_any_info &any,
                                                                                       lmx::elmx_error *error)
                    MODHUB_READING_CTOR(any)
#undef MODHUB_READING_CTOR
                        c_PluginConfiguration::~c_PluginConfiguration() = default;
void c_PluginConfiguration::swap(c_PluginConfiguration &o) { m_items.swap(o.m_items); }
void c_PluginConfiguration::reset() { m_items.clear(); }
const c_PluginTypeInfo &c_PluginConfiguration::get_PluginTypeInfo(size_t index) const { return *m_items.at(index); }
// Grows the list when index is past the end, unlike the const overload, which throws. Loops over a
// non-const configuration therefore have to stay below its size.
c_PluginTypeInfo &c_PluginConfiguration::get_PluginTypeInfo(size_t index) { return GetGrowing(m_items, index); }
c_PluginTypeInfo &c_PluginConfiguration::append_PluginTypeInfo() {
  m_items.push_back(std::make_unique<c_PluginTypeInfo>());
  return *m_items.back();
}
lmx::elmx_error c_PluginConfiguration::append_PluginTypeInfo(const c_PluginTypeInfo &value) {
  m_items.push_back(std::make_unique<c_PluginTypeInfo>(value));
  return lmx::ELMX_OK;
}
lmx::elmx_error c_PluginConfiguration::insert_PluginTypeInfo(size_t index, const c_PluginTypeInfo &value) {
  Insert(m_items, index, value);
  return lmx::ELMX_OK;
}
// Does nothing for an index past the end.
void c_PluginConfiguration::delete_PluginTypeInfo(size_t index) {
  if (index < m_items.size()) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
}
c_PluginTypeInfo &c_PluginConfiguration::back_PluginTypeInfo() {
  if (m_items.empty()) return append_PluginTypeInfo();
  return *m_items.back();
}
void c_PluginConfiguration::assign_PluginTypeInfo(const std::vector<c_PluginTypeInfo> &values) {
  m_items.clear();
  for (const auto &v : values) m_items.push_back(std::make_unique<c_PluginTypeInfo>(v));
}

lmx::elmx_error c_PluginConfiguration::unmarshal(const char *fileName) {
  std::string source;
  if (!fileName || !ReadFile(fileName, source)) {
    // ReadDocument is not reached on this path, so the old items have to be dropped here.
    m_items.clear();
    return lmx::ELMX_NO_FILE;
  }
  return ReadDocument(source, m_items);
}
lmx::elmx_error c_PluginConfiguration::unmarshal(const char16_t *fileName) {
  // The cast selects the narrow overload; a bare nullptr would fit several of them.
  if (!fileName) return unmarshal(static_cast<const char *>(nullptr));
  return unmarshal(Narrow(fileName).c_str());
}
lmx::elmx_error c_PluginConfiguration::unmarshal(const char *memory, size_t length) {
  // Null memory is read as an empty document, whatever length says.
  return ReadDocument(std::string(memory ? memory : "", memory ? length : 0), m_items);
}
lmx::elmx_error c_PluginConfiguration::unmarshal(const std::string &text) { return ReadDocument(text, m_items); }
lmx::elmx_error c_PluginConfiguration::unmarshal(const lmx::c_any_info &any) {
  // Parses the text alone; the namespace map of any is not consulted, so the text has to declare
  // the namespaces it uses.
  return ReadDocument(any.get_value(), m_items);
}

// Writes the children in the order in which Reader::TypeInfo demands them; the two must change
// together.
lmx::elmx_error c_PluginConfiguration::marshal(std::ostream &out) const {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<PluginConfiguration xmlns=\"" << kPluginConfigurationNS << "\">\n";
  for (const auto &item : m_items) {
    out << "\t<PluginTypeInfo Type=\"";
    Escape(out, item->get_Type(), true);
    out << "\">\n";
    Simple(out, 2, "Name", item->get_Name());
    Simple(out, 2, "Description", item->get_Description());
    Simple(out, 2, "Provider", item->get_Provider());
    Simple(out, 2, "Version", item->get_Version());
    if (item->isset_PropertyMap()) {
      const c_PropertyMap &map = item->get_PropertyMap();
      // A map that is set but empty keeps its element, so it is still present after reading back.
      if (map.size_Property() == 0) {
        out << "\t\t<PropertyMap/>\n";
      } else {
        out << "\t\t<PropertyMap>\n";
        for (size_t i = 0; i < map.size_Property(); ++i) {
          out << "\t\t\t<Property>\n";
          Simple(out, 4, "Name", map.get_Property(i).get_Name());
          Simple(out, 4, "Value", map.get_Property(i).get_Value());
          out << "\t\t\t</Property>\n";
        }
        out << "\t\t</PropertyMap>\n";
      }
    }
    if (item->isset_Custom()) {
      // The stored text is already XML and goes out unescaped. The line breaks and tabs around it
      // are blank text to the reader, which cuts out only the element, so the text does not grow
      // with each round trip.
      out << "\t\t<Custom>\n\t\t\t" << item->get_Custom().get_any().get_value() << "\n\t\t</Custom>\n";
    }
    out << "\t</PluginTypeInfo>\n";
  }
  out << "</PluginConfiguration>\n";
  // A stream that has failed stays failed, so one test at the end covers all the writes above.
  return out ? lmx::ELMX_OK : lmx::ELMX_WRITE_FAILED;
}

lmx::elmx_error c_PluginConfiguration::marshal(std::string &text) const {
  std::ostringstream out;
  const lmx::elmx_error e = marshal(out);
  // Receives whatever was written, even when the result is an error.
  text = out.str();
  return e;
}

lmx::elmx_error c_PluginConfiguration::marshal(const char *fileName) const {
  if (!fileName || !*fileName) return lmx::ELMX_NO_FILE;
  std::string text;
  // The whole text is built in memory first, so an error here touches nothing on disk.
  if (const lmx::elmx_error e = marshal(text)) return e;
  // A temporary beside the target, renamed into place once complete.
  std::string temp = std::string(fileName) + ".XXXXXX";
  // mkstemp replaces the six X characters in place, which is why temp is a mutable string. It
  // creates the file for the owner alone, hence the change of mode that follows.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return lmx::ELMX_NO_FILE;
  ::fchmod(fd, 0644);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    // write may take fewer bytes than offered, so the loop goes on from done until all of them are
    // out.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too; otherwise the loop could spin without progress.
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // The data is forced to disk before the rename, so that after a crash the target name does not
  // stand for a file with missing content.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the condition so that it runs even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  // rename swaps the new file in as one step: others see either the old content or the complete
  // new one.
  ok = ok && ::rename(temp.c_str(), fileName) == 0;
  // On failure the existing target is unchanged and only the temporary is removed.
  if (!ok) {
    ::unlink(temp.c_str());
    return lmx::ELMX_WRITE_FAILED;
  }
  return lmx::ELMX_OK;
}

lmx::elmx_error c_PluginConfiguration::marshal(const char16_t *fileName) const {
  if (!fileName) return lmx::ELMX_NO_FILE;
  // The narrowed string lives until the call has returned, so its pointer stays valid throughout.
  return marshal(Narrow(fileName).c_str());
}

const std::vector<std::pair<int, std::string>> &c_PluginConfiguration::ns_map() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const std::vector<std::pair<int, std::string>> map = {{1, kPluginConfigurationNS}};
  return map;
}

}  // namespace plugin
}  // namespace ostra

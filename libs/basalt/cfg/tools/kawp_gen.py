#!/usr/bin/env python3
"""Makes the run-time binding wrappers and the recording stand-in libraries
from the table of entries (kawp_entries.txt).

  kawp_gen.py wrappers TABLE OUTDIR
      OUTDIR/kawp_entries.h           public declarations of every wrapper
      OUTDIR/kawp_entries_internal.h  entry indexes and records
      OUTDIR/kawp_wrappers.cpp        the wrappers, for both text builds
  kawp_gen.py standin TABLE LIB OUT.cpp [--old-names]
      a library exporting LIB's entries that records every call, returns
      deterministic handles and writes known texts; --old-names exports the
      older name of an entry that has one instead of its own.
  kawp_gen.py prototypes TABLE LIB OUT.h
      the declarations of LIB's entries in the shapes the toolkit binds them,
      for the library that defines them: compiled with its definitions, a
      definition whose shape differs from its row is an error, and one with
      no row is found by -Wmissing-declarations.
"""
import os
import re
import sys

LIBS = {'pe': 'PE', 'sde': 'SDE'}


class Entry:
    def __init__(self, lib, index, result, name, args, options):
        self.lib, self.index, self.result, self.name = lib, index, result, name
        self.args, self.special, self.alt, self.fail = args, False, None, None
        for o in options:
            if o == 'special':
                self.special = True
            elif o.startswith('alt='):
                self.alt = o[4:]
            elif o.startswith('fail='):
                self.fail = o[5:]
            else:
                raise SystemExit('%s: unknown option %s' % (name, o))


ARG_RE = re.compile(r'^(w|d|s|z|p|o\d+|n|D|c|a|V|L|N|A)$')


def read_table(path):
    entries, lib, counters = [], None, {}
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        m = re.match(r'^\[(\w+)\]$', line)
        if m:
            lib = m.group(1)
            if lib not in LIBS:
                raise SystemExit('%s:%d: unknown library %s' % (path, number, lib))
            continue
        words = line.split()
        if lib is None or len(words) < 2 or words[0] not in ('w', 'i', 'd', 'v', 't'):
            raise SystemExit('%s:%d: bad entry' % (path, number))
        args = [w for w in words[2:] if ARG_RE.match(w)]
        options = [w for w in words[2:] if not ARG_RE.match(w)]
        index = counters.get(lib, 0)
        counters[lib] = index + 1
        entries.append(Entry(lib, index, words[0], words[1], args, options))
    names = [e.name for e in entries]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        raise SystemExit('duplicate entries: %s' % ', '.join(sorted(dup)))
    return entries


# ---- types -------------------------------------------------------------

RESULT = {'w': 'Kawp_Word', 'i': 'int32_t', 'd': 'double', 'v': 'void', 't': 'Ktxt_TChar *'}
RESULT8 = {'w': 'Kawp_Word', 'i': 'int32_t', 'd': 'double', 'v': 'void', 't': 'const char *'}


def param_type(code):
    if code in ('w', 'c'):
        return 'Kawp_Word'
    if code == 'd':
        return 'double'
    if code in ('s', 'z', 'p'):
        return 'const Ktxt_TChar *'
    if code[0] == 'o' or code in ('n', 'D'):
        return 'Ktxt_TChar *'
    if code == 'a':
        return 'const Ktxt_TChar *const *'
    if code == 'V':
        return 'Kawp_Value16'
    if code == 'L':
        return 'Ktxt_TChar ***'
    if code == 'N':
        return 'int32_t *'
    if code == 'A':
        return 'Kawp_Word *'
    raise ValueError(code)


def param8_type(code):
    if code in ('w', 'c'):
        return 'Kawp_Word'
    if code == 'd':
        return 'double'
    if code in ('s', 'z', 'p') or code[0] == 'o' or code in ('n', 'D'):
        return 'char *'
    if code == 'a':
        return 'char **'
    if code == 'V':
        return 'Kawp_Value16'
    if code == 'L':
        return 'char ***'
    if code == 'N':
        return 'int32_t *'
    if code == 'A':
        return 'Kawp_Word *'
    raise ValueError(code)


def out_size(code):
    return {'n': 80, 'D': 3072}.get(code) or (int(code[1:]) if code[0] == 'o' else None)


def wrapper_name(e):
    return 'kawp_%s_%s' % (LIBS[e.lib], e.name)


def failure_value(e):
    return {'w': '0', 'i': '0', 'd': '0.0', 'v': '', 't': 'nullptr'}[e.result]


def text_failure_value(e):
    """Result when a string argument is NULL or cannot be converted."""
    if e.fail is not None:
        return e.fail
    if e.result == 'v':
        return ''
    return '-1' if e.lib == 'sde' else failure_value(e)


def size_note(e):
    notes = []
    for i, c in enumerate(e.args):
        s = out_size(c)
        if s:
            notes.append('a%d: at least %d characters' % (i, s))
    return ('  /* ' + '; '.join(notes) + ' */') if notes else ''


# ---- wrappers ----------------------------------------------------------

def joined_params(types):
    return ', '.join((t + 'a%d' if t.endswith('*') else t + ' a%d') % i for i, t in enumerate(types)) or 'void'


def declaration(e):
    params = joined_params([param_type(c) for c in e.args])
    return 'BASALT_API %s %s(%s)' % (RESULT[e.result], wrapper_name(e), params)


def ret(value):
    return 'return %s;' % value if value else 'return;'


def wrapper_body(e):
    lines = []
    call_args = []
    out_vars = []
    list_arg = None
    count_arg = None
    for i, c in enumerate(e.args):
        if c in ('s', 'p'):
            lines.append('  kawp_internal::Text8 t%d(a%d%s);' % (i, i, ', true' if c == 'p' else ''))
            lines.append('  if (!t%d.ok()) %s' % (i, ret(text_failure_value(e))))
            call_args.append('t%d.get()' % i)
        elif c == 'z':
            lines.append('  kawp_internal::Text8 t%d(a%d);' % (i, i))
            call_args.append('t%d.get()' % i)
        elif out_size(c):
            lines.append('  kawp_internal::OutText t%d(a%d, %d);' % (i, i, out_size(c)))
            fail = text_failure_value(e) if c[0] == 'o' else ''
            lines.append('  if (!t%d.ok()) %s' % (i, ret(fail if c[0] == 'o' else (
                failure_value(e) if e.result != 'v' else ''))))
            call_args.append('t%d.get()' % i)
            out_vars.append('t%d' % i)
        elif c == 'a':
            count = e.args.index('c')
            lines.append('  kawp_internal::TextArray t%d(a%d, a%d);' % (i, i, count))
            call_args.append('t%d.get()' % i)
        elif c == 'L':
            list_arg = i
            call_args.append('&list8')
        elif c == 'N':
            count_arg = i
            call_args.append('a%d' % i)
        else:
            call_args.append('a%d' % i)
    fn_type = '%s (*)(%s)' % (RESULT8[e.result], ', '.join(param8_type(c) for c in e.args))
    binding = 'kawp_internal::%sBinding()' % ('Pe' if e.lib == 'pe' else 'Sde')
    alt = 'KTXT_T("%s")' % e.alt if e.alt else 'nullptr'
    if list_arg is not None:
        lines.append('#if BASALT_TEXT_WIDE')
        lines.append('  char **list8 = nullptr;')
        lines.append('#else')
        lines.append('  char ***list8p = a%d;' % list_arg)
        lines.append('#endif')
    lines.append('  auto fn = reinterpret_cast<%s>(kawp_internal::Resolve(%s, kawp_internal::g_%s[%d], KTXT_T("%s"), %s));'
                 % (fn_type, binding, e.lib, e.index, e.name, alt))
    lines.append('  if (!fn) {')
    for v in out_vars:
        lines.append('    %s.Empty();' % v)
    lines.append('    %s' % ret(failure_value(e)))
    lines.append('  }')
    if list_arg is not None:
        wide_args = ', '.join(call_args)
        narrow_args = ', '.join(a if a != '&list8' else 'list8p' for a in call_args)
        lines.append('#if BASALT_TEXT_WIDE')
        lines.append('  const %s r = fn(%s);' % (RESULT8[e.result], wide_args))
        lines.append('  kawp_internal::ListToCaller(list8, a%d, a%d);' % (count_arg, list_arg))
        lines.append('#else')
        lines.append('  const %s r = fn(%s);' % (RESULT8[e.result], narrow_args))
        lines.append('#endif')
        lines.append('  return r;')
    elif e.result == 'v':
        lines.append('  fn(%s);' % ', '.join(call_args))
        for v in out_vars:
            lines.append('  %s.Deliver();' % v)
    elif e.result == 't':
        lines.append('  return kawp_internal::VersionText(fn(%s));' % ', '.join(call_args))
    else:
        lines.append('  const %s r = fn(%s);' % (RESULT8[e.result], ', '.join(call_args)))
        for v in out_vars:
            lines.append('  %s.Deliver();' % v)
        lines.append('  return r;')
    return lines


def write_if_changed(path, text):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def make_wrappers(entries, outdir):
    os.makedirs(outdir, exist_ok=True)
    head = ['/* Generated by kawp_gen.py from kawp_entries.txt: the wrappers of the',
            ' * projection engine (kawp_PE_) and the spatial database client',
            ' * (kawp_SDE_). Included by kawp.h. */',
            '#ifndef BASALT_KAWP_ENTRIES_H', '#define BASALT_KAWP_ENTRIES_H', '',
            '#ifdef __cplusplus', 'extern "C" {', '#endif', '']
    for e in entries:
        head.append(declaration(e) + ';' + size_note(e))
    head += ['', '#ifdef __cplusplus', '}', '#endif', '', '#endif', '']
    write_if_changed(os.path.join(outdir, 'kawp_entries.h'), '\n'.join(head))

    internal = ['// Generated by kawp_gen.py: entry records of the bindings.',
                '#ifndef BASALT_CFG_KAWP_ENTRIES_INTERNAL_H', '#define BASALT_CFG_KAWP_ENTRIES_INTERNAL_H', '',
                '#include "bindings/kawp_binding.h"', '', 'namespace kawp_internal {', '']
    for lib in LIBS:
        members = [e for e in entries if e.lib == lib]
        internal.append('enum %sIndex {' % LIBS[lib].capitalize())
        for e in members:
            internal.append('  k_%s = %d,' % (e.name, e.index))
        internal.append('  k_%s_count = %d' % (lib, len(members)))
        internal.append('};')
        internal.append('extern Entry g_%s[%d];' % (lib, len(members)))
        internal.append('')
    internal += ['}  // namespace kawp_internal', '', '#endif', '']
    write_if_changed(os.path.join(outdir, 'kawp_entries_internal.h'), '\n'.join(internal))

    src = ['// Generated by kawp_gen.py from kawp_entries.txt: one wrapper per entry.',
           '#include "kawp_entries_internal.h"', '', 'namespace kawp_internal {']
    for lib in LIBS:
        n = len([e for e in entries if e.lib == lib])
        src.append('Entry g_%s[%d];' % (lib, n))
    src += ['}  // namespace kawp_internal', '', 'extern "C" {', '']
    for e in entries:
        if e.special:
            continue
        src.append(declaration(e) + ' {')
        src += wrapper_body(e)
        src.append('}')
        src.append('')
    src += ['}  // extern "C"', '']
    write_if_changed(os.path.join(outdir, 'kawp_wrappers.cpp'), '\n'.join(src))


# ---- stand-ins ---------------------------------------------------------

def make_standin(entries, lib, out, old_names):
    p = lib  # prefix of the control functions
    api = '%s_API' % lib.upper()
    members = [e for e in entries if e.lib == lib]
    s = ['// Generated by kawp_gen.py from kawp_entries.txt: a recording stand-in of',
         '// the %s library. Every entry appends one line "name(arguments)=result"' % lib,
         '// to the call log; word results are deterministic handles (entry number',
         '// + 1) * 0x10000 + the entry\'s call count; texts written into buffers are',
         '// the entry\'s name unless a test set another one.',
         '#include "%s_export.h"' % lib, '',
         '#include <cstdint>', '#include <cstdio>', '#include <cstdlib>', '#include <cstring>',
         '#include <map>', '#include <mutex>', '#include <string>', '#include <vector>', '',
         'typedef intptr_t Kawp_Word;', 'typedef struct Kawp_Value16 { double first; double second; } Kawp_Value16;', '',
         'namespace {', '',
         'std::mutex g_mutex;', 'std::string g_log;', 'std::string g_logCopy;',
         'std::map<std::string, std::string> g_texts;', 'std::map<int, int> g_calls;',
         'int g_slots = 0;', 'std::vector<std::string> g_list{"A", "B", "C"};', '',
         '[[maybe_unused]] std::string Str(const char *s) { return s ? "\\"" + std::string(s) + "\\"" : std::string("(null)"); }',
         '[[maybe_unused]] std::string Num(Kawp_Word w) { return std::to_string(static_cast<long long>(w)); }',
         '[[maybe_unused]] std::string Dbl(double d) { char b[64]; std::snprintf(b, sizeof b, "%.17g", d); return b; }',
         '[[maybe_unused]] std::string Secret(const char *s) { return s ? "<secret:" + std::to_string(std::strlen(s)) + ">" : "(null)"; }',
         '[[maybe_unused]] std::string Array(char **a, Kawp_Word count) {',
         '  if (!a) return "(null)";',
         '  std::string t = "[";',
         '  const int n = static_cast<int16_t>(count & 0xffff);',
         '  for (int i = 0; i < n; ++i) t += (i ? "," : "") + Str(a[i]);',
         '  return t + "]";',
         '}',
         '[[maybe_unused]] std::string Slots(Kawp_Word *a) {',
         '  if (!a) return "(null)";',
         '  std::string t = "{";',
         '  for (int i = 0; i < 16; ++i) t += (i ? "," : "") + Num(a[i]);',
         '  return t + "}";',
         '}',
         '[[maybe_unused]] Kawp_Word Handle(int index) {',
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  return (Kawp_Word{index} + 1) * 0x10000 + ++g_calls[index];',
         '}',
         'void Record(const std::string &line) {',
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  g_log += line + "\\n";',
         '}',
         '[[maybe_unused]] void WriteText(const char *entry, char *buffer, size_t size) {',
         '  if (!buffer) return;',
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  auto it = g_texts.find(entry);',
         '  const std::string t = it == g_texts.end() ? std::string(entry) : it->second;',
         '  std::snprintf(buffer, size, "%s", t.c_str());',
         '}',
         '[[maybe_unused]] void FillSlots(Kawp_Word *a) {',
         '  if (!a) return;',
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  for (int i = 0; i < 16; ++i) a[i] = i < g_slots ? 0x7000 + i : 0;',
         '}',
         '',
         '}  // namespace', '',
         'extern "C" {', '',
         '// The calls so far, one line each; valid until the next call of it.',
         '%s const char *%s_standin_log(void) {' % (api, p),
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  g_logCopy = g_log;',
         '  return g_logCopy.c_str();',
         '}',
         '%s void %s_standin_clear(void) {' % (api, p),
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  g_log.clear();',
         '  g_calls.clear();',
         '}',
         '// The text that an entry writes into its buffers (NULL: its name).',
         '%s void %s_standin_set_text(const char *entry, const char *text) {' % (api, p),
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  if (text) g_texts[entry] = text; else g_texts.erase(entry);',
         '}',
         '// How many leading slots of a 16-slot array an entry fills.',
         '%s void %s_standin_set_slots(int count) {' % (api, p),
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  g_slots = count;',
         '}',
         '// The names a list entry hands out, separated by commas.',
         '%s void %s_standin_set_list(const char *names) {' % (api, p),
         '  std::lock_guard<std::mutex> lock(g_mutex);',
         '  g_list.clear();',
         '  std::string all = names ? names : "";',
         '  size_t start = 0;',
         '  while (!all.empty() && start <= all.size()) {',
         '    size_t end = all.find(\',\', start);',
         '    if (end == std::string::npos) end = all.size();',
         '    g_list.push_back(all.substr(start, end - start));',
         '    start = end + 1;',
         '  }',
         '}',
         '']
    for e in members:
        name = e.alt if (old_names and e.alt) else e.name
        params = joined_params([param8_type(c) for c in e.args])
        s.append('%s %s %s(%s) {' % (api, RESULT8[e.result], name, params))
        parts = []
        fills = []
        for i, c in enumerate(e.args):
            if c in ('w', 'c'):
                parts.append('Num(a%d)' % i)
            elif c == 'd':
                parts.append('Dbl(a%d)' % i)
            elif c in ('s', 'z'):
                parts.append('Str(a%d)' % i)
            elif c == 'p':
                parts.append('Secret(a%d)' % i)
            elif out_size(c):
                parts.append('"<buffer>"')
                fills.append('  WriteText("%s", a%d, %d);' % (e.name, i, out_size(c)))
            elif c == 'a':
                parts.append('Array(a%d, a%d)' % (i, e.args.index('c')))
            elif c == 'V':
                parts.append('Dbl(a%d.first) + ";" + Dbl(a%d.second)' % (i, i))
            elif c == 'N':
                parts.append('"<count>"')
            elif c == 'L':
                parts.append('"<list>"')
                fills += ['  {',
                          '    std::lock_guard<std::mutex> lock(g_mutex);',
                          '    if (a%d) {' % i,
                          '      char **list = static_cast<char **>(std::malloc(sizeof(char *) * (g_list.size() + 1)));',
                          '      for (size_t k = 0; k < g_list.size(); ++k) list[k] = strdup(g_list[k].c_str());',
                          '      *a%d = list;' % i,
                          '    }',
                          '    if (a%d) *a%d = static_cast<int32_t>(g_list.size());' % (e.args.index('N'), e.args.index('N')),
                          '  }']
            elif c == 'A':
                if e.result == 'v':
                    parts.append('"<slots>"')
                    fills.append('  FillSlots(a%d);' % i)
                else:
                    parts.append('Slots(a%d)' % i)
        joined = ' + "," + '.join(parts) if parts else '""'
        s += fills
        if e.result in ('w', 'i'):
            s.append('  const Kawp_Word r = Handle(%d);' % e.index)
            s.append('  Record(std::string("%s(") + %s + ")=" + Num(r));' % (name, joined))
            s.append('  return static_cast<%s>(r);' % RESULT8[e.result])
        elif e.result == 'd':
            s.append('  const double r = %d.5;' % e.index)
            s.append('  Record(std::string("%s(") + %s + ")=" + Dbl(r));' % (name, joined))
            s.append('  return r;')
        elif e.result == 't':
            s.append('  Record(std::string("%s(") + %s + ")");' % (name, joined))
            s.append('  return "%s 1.0";' % lib)
        else:
            s.append('  Record(std::string("%s(") + %s + ")");' % (name, joined))
        s.append('}')
        s.append('')
    s += ['}  // extern "C"', '']
    write_if_changed(out, '\n'.join(s))


# ---- prototypes --------------------------------------------------------

def make_prototypes(entries, lib, out):
    api = '%s_API' % lib.upper()
    guard = '%s_ENTRIES_H' % lib.upper()
    members = [e for e in entries if e.lib == lib]
    uses_value16 = any('V' in e.args for e in members)
    s = ['// Generated by kawp_gen.py from kawp_entries.txt: the %s library\'s entries,' % lib,
         '// one declaration per row of the table, in the shapes the toolkit\'s',
         '// wrappers call them. The library\'s definitions are compiled against it.',
         '#ifndef %s' % guard, '#define %s' % guard, '',
         '#include "%s_export.h"' % lib, '', '#include <stdint.h>', '',
         'typedef intptr_t Kawp_Word;']
    if uses_value16:
        s.append('typedef struct Kawp_Value16 { double first; double second; } Kawp_Value16;')
    s += ['', '#ifdef __cplusplus', 'extern "C" {', '#endif', '']
    for e in members:
        params = joined_params([param8_type(c) for c in e.args])
        s.append('%s %s %s(%s);' % (api, RESULT8[e.result], e.name, params))
    s += ['', '#ifdef __cplusplus', '}', '#endif', '', '#endif', '']
    write_if_changed(out, '\n'.join(s))


def main(argv):
    if len(argv) >= 4 and argv[1] == 'wrappers':
        make_wrappers(read_table(argv[2]), argv[3])
    elif len(argv) >= 5 and argv[1] == 'standin':
        make_standin(read_table(argv[2]), argv[3], argv[4], '--old-names' in argv[5:])
    elif len(argv) >= 5 and argv[1] == 'prototypes':
        make_prototypes(read_table(argv[2]), argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)

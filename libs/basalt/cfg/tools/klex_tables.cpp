// Build-time converter: reads the C parser that Bison generated from a
// grammar (with -t, so that rule lines and symbol names are present) and
// writes a C++ source defining the grammar's Klex_ParserTables record.
//
//   klex_tables <parser.c> <out.cpp> <tables symbol> <token-defs symbol>
//               <action function> [<init function>|-] [<finish function>|-]
//
// A function name written as C:<name> is declared with C linkage (an
// exported toolkit function such as kpmg_LocalDataAlloc); the others have
// C++ linkage.
//
// Bison numbers the start rule "$accept: start $end" as rule 1 and the
// grammar's own rules from 2; the tables written here number the grammar's
// rules from 1 and leave the start rule out, since the parse accepts when
// it would shift into the final state. Bison's "no action" markers become
// -32768.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kNoAction = -32768;

[[noreturn]] void Fail(const std::string &message) {
  std::cerr << "klex_tables: " << message << "\n";
  std::exit(1);
}

std::vector<long> Numbers(const std::string &text, const std::string &name) {
  const std::regex re("static const [A-Za-z_0-9 ]+ " + name + "\\[\\] =\\s*\\{([^}]*)\\};");
  std::smatch m;
  if (!std::regex_search(text, m, re)) Fail("table " + name + " not found");
  std::vector<long> out;
  std::istringstream in(m[1].str());
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t b = item.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) continue;
    out.push_back(std::strtol(item.c_str() + b, nullptr, 10));
  }
  return out;
}

long Define(const std::string &text, const std::string &name) {
  const std::regex re("#define " + name + "\\s+\\(?(-?[0-9]+)\\)?");
  std::smatch m;
  if (!std::regex_search(text, m, re)) Fail("definition " + name + " not found");
  return std::strtol(m[1].str().c_str(), nullptr, 10);
}

// The C string literals of yytname, as written (escapes kept).
std::vector<std::string> Names(const std::string &text) {
  std::vector<std::string> out;
  const size_t at = text.find("yytname[] =");
  if (at == std::string::npos) return out;
  const size_t end = text.find("};", at);
  for (size_t i = text.find('{', at); i < end; ++i) {
    if (text[i] != '"') continue;
    size_t j = i + 1;
    while (j < end && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    out.push_back(text.substr(i, j - i + 1));
    i = j;
  }
  return out;
}

void Emit(std::ostream &out, const char *name, const std::vector<long> &values) {
  out << "const int16_t " << name << "[] = {";
  for (size_t i = 0; i < values.size(); ++i) out << (i % 12 ? " " : "\n    ") << values[i] << ",";
  out << "\n};\n";
}

int Run(int argc, char **argv) {
  if (argc < 6) Fail("usage: klex_tables parser.c out.cpp tables tokendefs action [init|-] [finish|-]");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + argv[1]);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const std::string tables = argv[3], tokenDefs = argv[4], action = argv[5];
  std::string init = argc > 6 && std::string(argv[6]) != "-" ? argv[6] : "";
  std::string finish = argc > 7 && std::string(argv[7]) != "-" ? argv[7] : "";
  // The linkage a declaration needs, and the bare name.
  auto linkage = [](std::string &name) {
    if (name.rfind("C:", 0) != 0) return std::string();
    name.erase(0, 2);
    return std::string("extern \"C\" ");
  };
  const std::string initLinkage = linkage(init), finishLinkage = linkage(finish);

  const long pactNinf = Define(text, "YYPACT_NINF");
  const long tableNinf = Define(text, "YYTABLE_NINF");
  const long finalState = Define(text, "YYFINAL");
  const long lastIndex = Define(text, "YYLAST");
  const long tokenCount = Define(text, "YYNTOKENS");
  const long maxUserToken = Define(text, "YYMAXUTOK");

  const std::vector<long> translate = Numbers(text, "yytranslate");
  const std::vector<long> r1 = Numbers(text, "yyr1"), r2 = Numbers(text, "yyr2");
  std::vector<long> rline = Numbers(text, "yyrline");
  std::vector<long> defact = Numbers(text, "yydefact");
  const std::vector<long> defgoto = Numbers(text, "yydefgoto"), pgoto = Numbers(text, "yypgoto");
  std::vector<long> pact = Numbers(text, "yypact");
  std::vector<long> table = Numbers(text, "yytable");
  const std::vector<long> check = Numbers(text, "yycheck");
  if (r1.size() < 2 || r1.size() != r2.size()) Fail("rule tables do not match");

  // Drop the start rule: rule r (r >= 2) becomes r - 1; index 0 stays unused.
  auto renumber = [](long rule) { return rule >= 2 ? rule - 1 : 0; };
  std::vector<long> lhs{0}, length{0}, lines{0};
  for (size_t r = 2; r < r1.size(); ++r) {
    lhs.push_back(r1[r]);
    length.push_back(r2[r]);
    lines.push_back(r < rline.size() ? rline[r] : 0);
  }
  for (long &d : defact) d = renumber(d);
  for (long &p : pact)
    if (p == pactNinf) p = kNoAction;
  for (long &t : table) {
    if (t == tableNinf || t == 0) t = kNoAction;
    else if (t < 0) t = renumber(-t) ? -renumber(-t) : kNoAction;
  }
  for (const std::vector<long> *v : std::initializer_list<const std::vector<long> *>{
           &translate, &lhs, &length, &defact, &defgoto, &pact, &pgoto, &table, &check})
    for (long x : *v)
      if (x < -32768 || x > 32767) Fail("a table entry does not fit 16 bits");

  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated by klex_tables from " << argv[1] << "; do not edit.\n"
      << "#include \"klex.h\"\n\n"
      << "extern const Klex_TokenDefs " << tokenDefs << ";\n"
      << "int " << action
      << "(const Klex_ParserTables *, void *, int, Klex_Value *, Klex_Value *, void **, Kerr_ErrorReport **);\n";
  if (!init.empty()) out << initLinkage << "void *" << init << "(void *);\n";
  if (!finish.empty()) out << finishLinkage << "void " << finish << "(void *);\n";
  out << "\nnamespace {\n\n";
  Emit(out, "kTranslate", translate);
  Emit(out, "kRuleLines", lines);
  Emit(out, "kRuleLhs", lhs);
  Emit(out, "kRuleLength", length);
  Emit(out, "kDefaultAction", defact);
  Emit(out, "kDefaultGoto", defgoto);
  Emit(out, "kActionBase", pact);
  Emit(out, "kGotoBase", pgoto);
  Emit(out, "kTable", table);
  Emit(out, "kCheck", check);
  out << "const char *const kSymbolNames[] = {\n";
  for (const auto &n : Names(text)) out << "    " << n << ",\n";
  out << "    nullptr,\n};\n\n}  // namespace\n\n";
  out << "extern const Klex_ParserTables " << tables << ";\n"
      << "const Klex_ParserTables " << tables << " = {\n"
      << "    kTranslate, kRuleLines, kSymbolNames, kRuleLhs, kRuleLength, kDefaultAction, kDefaultGoto,\n"
      << "    kActionBase, kGotoBase, kTable, kCheck, &" << tokenDefs << ", " << action << ", "
      << (init.empty() ? "nullptr" : init) << ", " << (finish.empty() ? "nullptr" : finish) << ",\n"
      << "    200, 1000, " << kNoAction << ", " << lastIndex << ", " << finalState << ", " << tokenCount << ", "
      << maxUserToken << ",\n};\n";
  if (!out) Fail(std::string("cannot write ") + argv[2]);
  return 0;
}

}  // namespace

// A failure the steps did not foresee (a regular expression too deep, no
// memory) is reported like theirs, never escapes main.
int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception &e) {
    std::cerr << "klex_tables: unexpected failure: " << e.what() << "\n";
  }
  return 1;
}

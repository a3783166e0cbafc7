// A host program that asks the plug-in for codes its catalogue cannot
// serve. Arguments: the home, a file for the answers, then the codes, each
// "EPSG:<n>" (translated to the library's code, then created) or a code of
// the library's own. For each code it writes one line to the answers file,
// the code, a tab and what the plug-in threw ("<created>" when it served
// the code), so that the standard streams stay the plug-in's alone. Exit 0
// when every code was asked; the test that runs it checks the answers and
// that nothing was printed.
#include <datumline/CRS.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <kint.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using Finder = datumline::ReferencingFactoryFinder;

std::string Answer(const std::string &code) {
  try {
    std::u16string own;
    if (code.rfind("EPSG:", 0) == 0) {
      const std::string number = code.substr(5);
      Finder::getAuthorityTranslationFactory({})->translate(u"EPSG", std::u16string(number.begin(), number.end()),
                                                            u"KPRJ", own);
    } else {
      own.assign(code.begin(), code.end());
    }
    const auto crs = Finder::getCRSAuthorityFactory(u"KPRJ", {})->createCoordinateReferenceSystem(own);
    return crs ? "<created>" : "<empty>";
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "<not a std::exception>";
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return 1;
  const std::string home = argv[1];
  setenv("TLX_HOME", home.c_str(), 1);
  setenv("TLX_ARCHM", "linux64Release", 1);
  const std::u16string wideHome(home.begin(), home.end());
  DefaultToolkitContext context(wideHome.c_str(), u"linux64", u"Release", true, false);
  std::ofstream answers(argv[2]);
  if (!answers) return 2;
  for (int i = 3; i < argc; ++i) answers << argv[i] << '\t' << Answer(argv[i]) << '\n';
  return answers ? 0 : 3;
}

// A host program as a new user writes one: it starts the toolkit on the home
// given as its only argument, reaches the CRS factory through the plug-in
// the finder loads from that home, and transforms one point from EPSG 4326
// to EPSG 32631 (UTM zone 31 N) and one from EPSG 4267 (NAD27) to EPSG
// 26717 (NAD27 / UTM zone 17N), whose datum the home's tables give as a
// NADCON grid datum without its grid files: a projection on it needs none. Exit 0 when both points are
// right; the test that runs it checks that nothing was printed. With
// "--print" after the home it prints both points, for a test that compares
// what two runs printed.
#include <datumline/CRS.h>
#include <datumline/Operations.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <kint.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Finder = datumline::ReferencingFactoryFinder;

// The first point of code a to code b (EPSG), or false.
bool Transform(const std::u16string &a, const std::u16string &b, double point[2]) {
  const auto translator = Finder::getAuthorityTranslationFactory({});
  std::u16string from, to;
  translator->translate(u"EPSG", a, u"KPRJ", from);
  translator->translate(u"EPSG", b, u"KPRJ", to);
  const auto codes = Finder::getCRSAuthorityFactory(u"KPRJ", {});
  const auto operation = Finder::getCoordinateOperationFactory({})->createOperation(
      codes->createCoordinateReferenceSystem(from), codes->createCoordinateReferenceSystem(to));
  return operation && operation->getMathTransform()->transform(point, 0, point, 0, 1);
}

}  // namespace

int main(int argc, char **argv) {
  const bool print = argc == 3 && std::strcmp(argv[2], "--print") == 0;
  if (argc != 2 && !print) return 1;
  const std::string home = argv[1];
  setenv("TLX_HOME", home.c_str(), 1);
  setenv("TLX_ARCHM", "linux64Release", 1);
  const std::u16string wideHome(home.begin(), home.end());
  DefaultToolkitContext context(wideHome.c_str(), u"linux64", u"Release", true, false);
  try {
    double utm[2] = {3.0, 50.0};
    if (!Transform(u"4326", u"32631", utm)) return 2;
    if (!(std::fabs(utm[0] - 500000.0) < 1.0 && utm[1] > 5.5e6)) return 3;
    double nad27[2] = {-81.0, 40.0};
    if (!Transform(u"4267", u"26717", nad27)) return 4;
    if (!(std::fabs(nad27[0] - 500000.0) < 1.0 && std::fabs(nad27[1] - 4427547.18) < 1.0)) return 5;
    if (print) std::printf("%.17g %.17g\n%.17g %.17g\n", utm[0], utm[1], nad27[0], nad27[1]);
  } catch (...) {
    return 6;
  }
  return 0;
}

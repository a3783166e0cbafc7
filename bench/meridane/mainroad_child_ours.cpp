// Our side of the main-road benchmark, a program of its own: from a fresh
// start to the first transformed point through the plug-in loaded from the
// home given as the only argument. Exits 0 when the point is right.
#include <datumline/CRS.h>
#include <datumline/Operations.h>
#include <datumline/ReferencingFactoryFinder.h>

#include <kint.h>

#include <cmath>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 2) return 1;
  const std::string home = argv[1];
  setenv("TLX_HOME", home.c_str(), 1);
  setenv("TLX_ARCHM", "linux64Release", 1);
  const std::u16string wideHome(home.begin(), home.end());
  DefaultToolkitContext context(wideHome.c_str(), u"linux64", u"Release", true, false);
  using Finder = datumline::ReferencingFactoryFinder;
  const auto translator = Finder::getAuthorityTranslationFactory({});
  std::u16string geographic, utm;
  translator->translate(u"EPSG", u"4326", u"KPRJ", geographic);
  translator->translate(u"EPSG", u"32631", u"KPRJ", utm);
  const auto codes = Finder::getCRSAuthorityFactory(u"KPRJ", {});
  const auto operation = Finder::getCoordinateOperationFactory({})->createOperation(
      codes->createCoordinateReferenceSystem(geographic), codes->createCoordinateReferenceSystem(utm));
  double point[2] = {3.0, 50.0};
  if (!operation->getMathTransform()->transform(point, 0, point, 0, 1)) return 2;
  return std::fabs(point[0] - 500000.0) < 1.0 && point[1] > 5.5e6 ? 0 : 3;
}

# The conversion, operation, coordinate-system and authority-translation
# factories, and the plug-in's exports with their load-time tables.
set(MERIDANE_FACTORY_SOURCES
  src/AuthorityTranslationFactory.cpp
  src/CoordinateFactories.cpp
  src/PluginEntryPoints.cpp)

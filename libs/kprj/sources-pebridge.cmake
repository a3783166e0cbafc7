# The vocabulary shared with the projection engine: name translation, the
# projection table and projected-system concordance, the geographic system
# code table and the dump of predefined engine objects.
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_penames.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_peprojections.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_pegcs.cpp)

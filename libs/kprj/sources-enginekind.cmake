# The engine kind: map projection objects over engine coordinate systems,
# engine strings and their per-thread cache.
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_pekind.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_pecache.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_peprj.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_peadditional.cpp)

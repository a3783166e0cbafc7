# The engine kind: map projection objects over engine coordinate systems,
# engine strings and their per-thread cache.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_pekind.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_pecache.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_peprj.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_peadditional.cpp)

# Native projection descriptions to engine coordinate systems and back,
# vertical systems and the split of compound systems.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_pecoordsys.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_pemapprojection.cpp)
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/kprj_pevertical.cpp)

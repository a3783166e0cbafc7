# Native projection descriptions to engine coordinate systems and back,
# vertical systems and the split of compound systems.
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_pecoordsys.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_pemapprojection.cpp)
list(APPEND KPRJ_ENGINE_SOURCES src/engine/kprj_pevertical.cpp)

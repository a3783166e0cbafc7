// The change list of one level of a configuration class, opaque in kcfg.h.
// Besides the database itself, only the fuzz harness that empties a class
// between inputs looks inside it.
#ifndef BASALT_CFG_KCFG_CHANGE_LIST_H
#define BASALT_CFG_KCFG_CHANGE_LIST_H

#include "kcfg.h"

#include <deque>

struct Kcfg_ChangeList {
  std::deque<Kcfg_Change> changes;  // stable addresses while appending
};

#endif

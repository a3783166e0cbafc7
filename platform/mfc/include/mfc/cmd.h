// Command routing: every menu item, tool-bar button and accelerator carries a
// numeric command id. A command is offered to a chain of targets (active
// view, its document, its frame, the main frame, the application); the first
// target whose map holds the id handles it. Update queries (CCmdUI) walk the
// same chain: an update handler decides enabled/checked state; a target that
// has only a command handler for the id enables it; an id that no target
// knows stays disabled.
#pragma once

#include <functional>
#include <vector>

#include "mfcq_export.h"

namespace mfc {

// State of one user-interface item while its update handlers run.
class MFCQ_API CCmdUI {
 public:
  explicit CCmdUI(unsigned id) : m_nID(id) {}
  void Enable(bool on = true) { m_bEnabled = on; }
  void SetCheck(int check = 1) { m_bChecked = check != 0; }

  unsigned m_nID;
  bool m_bEnabled = false;
  bool m_bChecked = false;
};

class MFCQ_API CCmdTarget {
 public:
  virtual ~CCmdTarget();

  // Offers a command (ui == nullptr) or an update query to this target
  // alone; true when the target's map holds the id. Overrides that add
  // further targets (frames, documents) call the base for their own map.
  virtual bool OnCmdMsg(unsigned id, CCmdUI* ui);

 protected:
  // Map entries; for one id the first entry added wins.
  void OnCommand(unsigned id, std::function<void()> handler);
  void OnCommandRange(unsigned first, unsigned last, std::function<void(unsigned)> handler);
  void OnUpdateCommandUI(unsigned id, std::function<void(CCmdUI&)> handler);

 private:
  struct Entry {
    unsigned first, last;
    std::function<void(unsigned)> command;
    std::function<void(CCmdUI&)> update;
  };
  std::vector<Entry> m_map;
};

}  // namespace mfc

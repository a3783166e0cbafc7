/*
 * Keeps a table of handlers keyed by id ranges and dispatches to it: OnCmdMsg runs a command when
 * ui is null and otherwise sets the item's state, with false telling the caller to try another
 * target.
 */
#include "mfc/cmd.h"

namespace mfc {

CCmdTarget::~CCmdTarget() = default;

void CCmdTarget::OnCommand(unsigned id, std::function<void()> handler) {
  m_map.push_back({id, id, [h = std::move(handler)](unsigned) { h(); }, {}});
}

void CCmdTarget::OnCommandRange(unsigned first, unsigned last, std::function<void(unsigned)> handler) {
  m_map.push_back({first, last, std::move(handler), {}});
}

void CCmdTarget::OnUpdateCommandUI(unsigned id, std::function<void(CCmdUI&)> handler) {
  m_map.push_back({id, id, {}, std::move(handler)});
}

bool CCmdTarget::OnCmdMsg(unsigned id, CCmdUI* ui) {
  if (ui == nullptr) {
    // The first registered match wins.
    for (auto& e : m_map) {
      if (e.command && id >= e.first && id <= e.last) {
        e.command(id);
        return true;
      }
    }
    return false;
  }
  for (auto& e : m_map) {
    if (e.update && id >= e.first && id <= e.last) {
      e.update(*ui);
      return true;
    }
  }
  // Without an update handler, having a command handler is enough to enable the item.
  for (auto& e : m_map) {
    if (e.command && id >= e.first && id <= e.last) {
      ui->Enable(true);
      return true;
    }
  }
  return false;
}

}  // namespace mfc

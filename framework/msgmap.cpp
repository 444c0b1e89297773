/*
 * Looks up message handlers through the chain of class tables.
 */
#include "framework/msgmap.h"

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

// The first match ends the search, so a derived class's entry hides its base's entry for the same
// message and id.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT id) const {
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
      if (e->nMessage == message && e->nID == id) return e;
    }
  }
  return nullptr;
}

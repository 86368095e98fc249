/*
 * Maps a selection to its command flags: an unregistered slot gets none, an unrecognised token
 * only initialisation, and a token everything, with login offered only while logged out.
 */
#include "menu_rules.h"

#include "views/item_data.h"

TokenCommandState TokenCommandsFor(int kind, bool slotRegistered, bool loggedIn) {
  TokenCommandState state;
  if (!slotRegistered) return state;
  if (kind == kTokenItem) {
    state = {true, !loggedIn, true, true, true, true, true};
  } else if (kind == kUnrecognisedTokenItem) {
    state.initToken = true;
  }
  return state;
}

bool HasTokenContextMenu(int kind) { return kind == kTokenItem || kind == kUnrecognisedTokenItem; }

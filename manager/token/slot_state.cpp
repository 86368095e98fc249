/*
 * Gives indexed access to the cached token fields through one numbering split by type: 0 to 10 are
 * numbers and 11 to 17 are texts.
 */
#include "slot_state.h"

#include "token_text.h"

// An index outside 0 to 10 gives 0, which a caller cannot tell from a field that holds 0.
CK_ULONG TokenNumber(const SlotState& state, int index) {
  switch (index) {
    case 0: return state.totalPrivateMemory;
    case 1: return state.totalPublicMemory;
    case 2: return state.freePrivateMemory;
    case 3: return state.freePublicMemory;
    case 4: return state.maxPinLen;
    case 5: return state.minPinLen;
    case 6: return state.maxRwSessionCount;
    case 7: return state.rwSessionCount;
    case 8: return state.maxSessionCount;
    case 9: return state.sessionCount;
    case 10: return state.tokenFlags;
    default: return 0;
  }
}

// Index 11 reads the slot's manufacturer; an index outside 11 to 17 gives an empty text.
std::string TokenText(const SlotState& state, int index) {
  switch (index) {
    case 11: return state.slotManufacturer;
    case 12: return state.model;
    case 13: return state.serialNumber;
    case 14: return state.label;
    case 15: return state.utcTime;
    case 16: return tokra::VersionText(state.tokenHardwareVersion);
    case 17: return tokra::VersionText(state.tokenFirmwareVersion);
    default: return {};
  }
}

// SPDX-License-Identifier: Apache-2.0
#pragma once
// The card's file tree: master file, DFs with their keys, binary EFs, key
// records, file selection and the access conditions of EFs.
#include "card/apdu.h"
#include "card/card_state.h"

namespace usbsim {

class FileSystem {
public:
    explicit FileSystem(CardState& state) : s_(state) {}

    CardFile* master();
    CardFile* currentDf();
    CardFile* currentEf();
    CardFile* findAnywhere(uint16_t fid);

    // Key record of the current DF, nullptr when there is none.
    KeyRecord* currentKey(uint8_t type, uint8_t kid);

    Response select(const Command& cmd);
    Response readBinary(const Command& cmd);
    Response updateBinary(const Command& cmd);
    // Protected commands, called with the field after MAC verification.
    Response createFile(const Command& cmd, const Bytes& field);
    Response deleteFile(const Bytes& field);
    Response appendKeyRecord(const Command& cmd, const Bytes& field);

    // Whether a file or key condition byte is met by the PINs verified so far.
    bool accessGranted(uint8_t condition) const;

private:
    CardFile* find(uint16_t parent, uint16_t fid);
    Response selectByFid(uint16_t fid);
    Response selectByName(const Bytes& name);
    Response selected(CardFile& f);

    CardState& s_;
};

}  // namespace usbsim

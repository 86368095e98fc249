// SPDX-License-Identifier: Apache-2.0
// Puts objects on a stand-in token through the manager's own session, with the
// attributes the stand-in tool gives objects made from files.
#pragma once

#include <string>
#include <vector>

#include "scenario/file_objects.h"
#include "token/slot_record.h"

namespace testobjects {

// C_CreateObject on the record's session; 0 when the module refuses.
CK_OBJECT_HANDLE Create(SlotRecord& record, const p11sim::AttributeList& attributes);

// A certificate object with the ID; returns its handle.
CK_OBJECT_HANDLE PutCertificate(SlotRecord& record, const X509* certificate, const std::string& id);
// The private key object, then the public key object, of the RSA key (needs a login).
void PutKeyPair(SlotRecord& record, const EVP_PKEY* key, const std::string& id);
CK_OBJECT_HANDLE PutData(SlotRecord& record, const std::string& label, bool isPrivate = false);

// Handles of the objects the record's session sees, in enumeration order.
std::vector<CK_OBJECT_HANDLE> VisibleObjects(SlotRecord& record);

}  // namespace testobjects

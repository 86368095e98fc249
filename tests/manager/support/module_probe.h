// SPDX-License-Identifier: Apache-2.0
// What the import tests look at in the stand-in module: the objects a token holds, byte
// for byte as stored, and a function list that records every creation template in order
// and can make one creation fail.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scenario/scenario.h"
#include "token/module_binding.h"

namespace probe {

using Bytes = std::vector<unsigned char>;
using Attributes = std::map<CK_ATTRIBUTE_TYPE, p11sim::Bytes>;
using Template = std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>>;

// The token objects of the slot, in creation order, as the module keeps them.
std::vector<Attributes> StoredObjects(CK_SLOT_ID slot);

// Forwards to the process's module; one instance at a time.
class RecordingFunctionList {
 public:
  explicit RecordingFunctionList(CK_FUNCTION_LIST_PTR real);
  ~RecordingFunctionList();
  RecordingFunctionList(const RecordingFunctionList&) = delete;
  RecordingFunctionList& operator=(const RecordingFunctionList&) = delete;

  CK_FUNCTION_LIST_PTR get() { return &list_; }
  // The call-th C_CreateObject from now on (1 = the next) returns rv without creating.
  void FailCreate(int call, CK_RV rv) {
    failCall_ = creates_ + call;
    failRv_ = rv;
  }

  std::vector<Template> created;  // every template passed to C_CreateObject
  int destroyed = 0;              // successful C_DestroyObject calls

 private:
  static CK_RV CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR);
  static CK_RV DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE);

  CK_FUNCTION_LIST_PTR real_;
  CK_FUNCTION_LIST list_;
  int creates_ = 0;
  int failCall_ = 0;
  CK_RV failRv_ = CKR_OK;
};

}  // namespace probe

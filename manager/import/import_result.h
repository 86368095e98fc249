// SPDX-License-Identifier: Apache-2.0
// Result codes of the importers; any other value is a PKCS#11 return value passed on.
#pragma once

enum ImportResult : int {
  kImportDone = 0,  // stored, or nothing to store
  kImportWrongPassword = 1,
  kImportNoSpace = 2,
  kImportFileUnreadable = 3,
  kImportUnsupported = 4,
  kImportNoLabel = 5,
  kImportTokenRemoved = 6,
  kImportKeySizeRange = 7,
  kImportKeyTypeRefused = 8,
  kImportNotLoggedIn = 11,
};

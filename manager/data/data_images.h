// SPDX-License-Identifier: Apache-2.0
// The object tree's four 16x16 icons (certificate group, certificate, public key,
// private key), in the order of DataImage.
#pragma once

class wxImageList;

namespace tokra {

// Empties the list and fills it with the four icons.
void FillDataImages(wxImageList& images);

}  // namespace tokra

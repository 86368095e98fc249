// SPDX-License-Identifier: Apache-2.0
// The slot tree's three 16x16 images.
#pragma once

class wxImageList;

enum TreeImage : int {
  kEmptyReaderImage = 0,  // the root and slots without token
  kTokenReaderImage = 1,  // slots holding a token, recognised or not
  kDocumentImage = 2,     // data management items
};

namespace tokra {

// A new image list holding the three images in the order above; the caller owns it.
wxImageList* CreateTreeImages();

}  // namespace tokra

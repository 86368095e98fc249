// SPDX-License-Identifier: Apache-2.0
#include "tree_images.h"

#include <wx/bitmap.h>
#include <wx/imaglist.h>

namespace {

// Builds the slot tree's image list from three XPM pictures held as string arrays. An array starts
// with a header, then has one string per colour and one per pixel row. Here "16 16 4 1" means 16
// wide, 16 high, 4 colours and 1 character per pixel, so 1 + 4 + 16 = 21 strings must follow that
// pattern.
const char* const kEmptyReaderXpm[] = {
    "16 16 4 1",        "  c None",         ". c #404040",      "+ c #A0A0A8",      "@ c #202020",
    "                ", "                ", "                ", "  ............  ", "  .++++++++++.  ",
    "  .+@@@@@@@@+.  ", "  .++++++++++.  ", "  .++++++++++.  ", "  .++++++++++.  ", "  .++++++++++.  ",
    "  .++++++++++.  ", "  .++++++++++.  ", "  ............  ", "                ", "                ",
    "                ",
};

// Six colours, so the pixel rows start at the eighth string; a colour added here must also raise
// the count in the header.
const char* const kTokenReaderXpm[] = {
    "16 16 6 1",        "  c None",         ". c #404040",      "+ c #A0A0A8",      "@ c #202020",
    "# c #3050C0",      "$ c #F0C828",      "     ######     ", "     #$$$$#     ", "     #$##$#     ",
    "  ...#$$$$#...  ", "  .++######++.  ", "  .+@@@@@@@@+.  ", "  .++++++++++.  ", "  .++++++++++.  ",
    "  .++++++++++.  ", "  .++++++++++.  ", "  .++++++++++.  ", "  .++++++++++.  ", "  ............  ",
    "                ", "                ", "                ",
};

const char* const kDocumentXpm[] = {
    "16 16 4 1",        "  c None",         ". c #303030",      "+ c #FFFFFF",      "- c #7090D0",
    "                ", "  ..........    ", "  .++++++++..   ", "  .++++++++.+.  ", "  .++++++++.... ",
    "  .+------++++. ", "  .+++++++++++. ", "  .+--------++. ", "  .+++++++++++. ", "  .+-------+++. ",
    "  .+++++++++++. ", "  .+--------++. ", "  .+++++++++++. ", "  .+++++++++++. ", "  ............. ",
    "                ",
};

}  // namespace

wxImageList* CreateTreeImages() {
  auto* images = new wxImageList(16, 16, true, 3);
  // Add numbers the images from 0 in call order, so these calls must keep the order of TreeImage.
  images->Add(wxBitmap(kEmptyReaderXpm));
  images->Add(wxBitmap(kTokenReaderXpm));
  images->Add(wxBitmap(kDocumentXpm));
  return images;
}

// SPDX-License-Identifier: Apache-2.0
#include "data_images.h"

#include <wx/bitmap.h>
#include <wx/imaglist.h>

namespace {

// A certificate sheet with a red ribbon seal.
const char* const kCertificateGroupXpm[] = {
    "16 16 6 1",        "  c None",         ". c #303030",      "+ c #FFFFF0",      "- c #7090D0",
    "r c #D02020",      "y c #F0C828",      "                ", " .............. ", " .++++++++++++. ",
    " .+--------+++. ", " .++++++++++++. ", " .+------+++++. ", " .++++++++rrr+. ", " .+----++ryyyr. ",
    " .+++++++ryyyr. ", " .+----++ryyyr. ", " .++++++++rrr+. ", " .........r.r.. ", "          r r   ",
    "         r   r  ", "                ", "                ",
};

// A plain certificate sheet.
const char* const kCertificateXpm[] = {
    "16 16 5 1",        "  c None",         ". c #303030",      "+ c #FFFFF0",      "- c #7090D0",
    "y c #F0C828",      "                ", "                ", " .............. ", " .++++++++++++. ",
    " .+----------+. ", " .++++++++++++. ", " .+-------++++. ", " .++++++++++++. ", " .+-----++yy++. ",
    " .++++++yyyyy+. ", " .+----++yyy++. ", " .++++++++++++. ", " .............. ", "                ",
    "                ", "                ",
};

// A green key.
const char* const kPublicKeyXpm[] = {
    "16 16 3 1",        "  c None",         ". c #204020",      "g c #40B040",      "                ",
    "                ", "  ....          ", " .gggg.         ", ".gg..gg.        ", ".g.  .g.......  ",
    ".g.  .ggggggggg.", ".gg..gg.g.g.gg. ", " .gggg. . . ..  ", "  ....          ", "                ",
    "                ", "                ", "                ", "                ", "                ",
};

// A golden key behind a padlock shackle.
const char* const kPrivateKeyXpm[] = {
    "16 16 5 1",        "  c None",         ". c #403010",      "y c #E0B020",      "s c #606070",
    "w c #B0B0C0",      "                ", "          sss   ", "         s   s  ", "  ....   s   s  ",
    " .yyyy. swwwwws ", ".yy..yy.swwswws ", ".y.  .y.swwswws ", ".y.  .yyyyyyy.s ", ".yy..yy.y.y.y.  ",
    " .yyyy. . . .   ", "  ....          ", "                ", "                ", "                ",
    "                ", "                ",
};

}  // namespace

// Turns the four XPM drawings above into bitmaps and loads them into the caller's image list,
// where tree items refer to them by position.
void tokra::FillDataImages(wxImageList& images) {
  // The list can already hold icons from an earlier call. Without emptying it, the new ones would
  // land at 4 to 7 and the tree would go on showing the old ones at 0 to 3.
  images.RemoveAll();
  // The order fixes the indexes: certificate group 0, certificate 1, public key 2, private key 3.
  // It must change together with DataImage.
  for (const char* const* xpm : {kCertificateGroupXpm, kCertificateXpm, kPublicKeyXpm, kPrivateKeyXpm}) {
    // An XPM's first string gives width, height, colours and characters per pixel: "16 16 6 1" is
    // followed by 6 colour lines and 16 rows. A new drawing must also be 16x16 to fit the list.
    images.Add(wxBitmap(xpm));
  }
}

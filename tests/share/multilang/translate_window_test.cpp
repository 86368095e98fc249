// SPDX-License-Identifier: Apache-2.0
// TranslateWindow on real dialogs; needs an X display.
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "multilang/multilang.h"
#include "multilang/multilanguage.h"
#include "test_support.h"

// GTK keeps process-lifetime caches (fonts, the session bus, GLib type data) that are
// never freed; the leak checker of the sanitizer build must not count them.
extern "C" const char* __lsan_default_suppressions() {
  // A leak is ignored when a frame of its allocation stack matches one of these patterns, so the
  // g_malloc line covers whatever was allocated through that function.
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:g_malloc\n";
}

namespace tokra {
namespace {

// Starts the toolkit once before the first test and shuts it down after the last, since windows
// can be created just between those two points.
class WxEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    wxApp::SetInstance(new wxApp);
    // A writable static array, because argv takes non-const char pointers and the strings must
    // outlive SetUp.
    static char name[] = "translate_window_test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
  }
  void TearDown() override {
    // OnExit has to run first, as wxEntryCleanup deletes the application object.
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
};

// Registers the environment during static initialisation, before the tests run. GoogleTest takes
// ownership, so the object is not deleted here.
const auto* const kWxEnvironment = testing::AddGlobalTestEnvironment(new WxEnvironment);

class TranslateWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("tokradmin_2052.lng",
               "[settings]\nCodePage=2052\nLanguage=Zh\n[strings]\n"
               "ID_DIALOG_LOGIN=\xE4\xBB\xA4\xE7\x89\x8C\xE7\x99\xBB\xE5\xBD\x95\n"
               "wxID_OK=\xE7\xA1\xAE\xE5\xAE\x9A\n"
               "wxID_CANCEL=\xE5\x8F\x96\xE6\xB6\x88\n"
               "wxID_EMPTY_LABEL=never shown\n"
               "wxID_BLANK_ENTRY=\n");
    language_.SetDirectory(dir_.Path());
    language_.SetBaseName("tokradmin");
    language_.SetLanguageId(2052);
    // The window name in the last argument is the key under which the title is looked up.
    dialog_ = new wxDialog(nullptr, wxID_ANY, "Token Login", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
                           "ID_DIALOG_LOGIN");
  }
  // Windows are removed with Destroy, which takes the child controls along, so the tests do not
  // delete their buttons.
  void TearDown() override { dialog_->Destroy(); }

  // Fits controls whose constructor ends in style and name, such as wxStaticText. A wxButton has a
  // validator before the name and is therefore built directly.
  template <typename Control>
  Control* Add(wxWindow* parent, const wxString& label, const wxString& name) {
    return new Control(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, name);
  }

  TempDir dir_;
  MultiLanguage language_;
  wxDialog* dialog_ = nullptr;
};

// Matching goes by window name, not by id or label, so two buttons named "wxID_CANCEL" both change
// although their ids differ.
TEST_F(TranslateWindowTest, RelabelsTitleAndDirectChildrenByName) {
  auto* ok = new wxButton(dialog_, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "wxID_OK");
  auto* cancel1 = new wxButton(dialog_, wxID_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                               "wxID_CANCEL");
  auto* cancel2 =
      new wxButton(dialog_, wxID_ANY, "Abort", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "wxID_CANCEL");
  // The file has no line for this name, so the layout's label must survive.
  auto* untranslated = Add<wxStaticText>(dialog_, "Please input user PIN:", "wxID_LOGIN_PIN_STATIC");
  // The file does have text for this name, but a control created without a label stays blank.
  auto* emptyLabel = Add<wxStaticText>(dialog_, "", "wxID_EMPTY_LABEL");
  // An empty value in the file does not wipe out a label, unlike in a plain text lookup, where it
  // gives empty text.
  auto* blankEntry = Add<wxStaticText>(dialog_, "Layout text", "wxID_BLANK_ENTRY");
  auto* panel = new wxPanel(dialog_);
  // Has a translated name but sits inside the panel, one level too deep, so it keeps "OK".
  auto* grandchild =
      new wxButton(panel, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "wxID_OK");

  TranslateWindowFrom(language_, dialog_);

  EXPECT_EQ(dialog_->GetTitle(), wxString::FromUTF8("\xE4\xBB\xA4\xE7\x89\x8C\xE7\x99\xBB\xE5\xBD\x95"));
  EXPECT_EQ(ok->GetLabel(), wxString::FromUTF8("\xE7\xA1\xAE\xE5\xAE\x9A"));
  EXPECT_EQ(cancel1->GetLabel(), wxString::FromUTF8("\xE5\x8F\x96\xE6\xB6\x88"));
  EXPECT_EQ(cancel2->GetLabel(), wxString::FromUTF8("\xE5\x8F\x96\xE6\xB6\x88"));
  EXPECT_EQ(untranslated->GetLabel(), "Please input user PIN:");
  EXPECT_EQ(emptyLabel->GetLabel(), "");
  EXPECT_EQ(blankEntry->GetLabel(), "Layout text");
  EXPECT_EQ(grandchild->GetLabel(), "OK");
}

TEST_F(TranslateWindowTest, WithoutLanguageFileLabelsStay) {
  // Replaces the id from SetUp in time because nothing is loaded yet; the directory has no file
  // for 1031, so the manager falls back to 1033.
  language_.SetLanguageId(1031);
  auto* ok = new wxButton(dialog_, wxID_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "wxID_OK");
  TranslateWindowFrom(language_, dialog_);
  EXPECT_EQ(dialog_->GetTitle(), "Token Login");
  EXPECT_EQ(ok->GetLabel(), "OK");
  EXPECT_EQ(language_.LanguageId(), 1033);
}

TEST_F(TranslateWindowTest, NullWindowIsIgnored) {
  TranslateWindowFrom(language_, nullptr);
  // Still unloaded, which shows that a null window returns before a lookup could read the file.
  EXPECT_FALSE(language_.IsLoaded());
}

}  // namespace
}  // namespace tokra

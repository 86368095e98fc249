// SPDX-License-Identifier: Apache-2.0
// The key pair window, laid out in code, and its worker thread.
#include "data/generate_key_pair_dlg.h"

#include <array>
#include <cctype>

#include <wx/button.h>
#include <wx/sizer.h>

#include "dialogs/message_box.h"
#include "multilang/multilang.h"
#include "token/module_binding.h"
#include "token/return_value_name.h"
#include "token/slot_registry.h"

namespace {

// Offers the RSA sizes the token allows, takes a label and a hexadecimal ID, and makes the pair on
// a worker thread so that the window keeps responding. Start checks the input, locks the controls
// and launches the thread, which calls MakeKeyPair and queues a KeyPairFinished event. OnFinished,
// back on the window's thread, joins the worker, stores the outcome and either ends the window or
// unlocks it for another try. A joinable worker_ is the running flag that Start, Cancel and the
// close handler test, so the join has to come before any of them can act again.
constexpr std::array<CK_ULONG, 2> kKeySizes{1024, 2048};
constexpr int kPulseMilliseconds = 100;
constexpr int kFieldWidth = 320;

// Carries a tokra::KeyPairOutcome as its payload from the worker to OnFinished.
wxDEFINE_EVENT(KeyPairFinished, wxThreadEvent);

void Report(const wxString& text, wxWindow* parentWindow) {
  tokra::ShowMessageBox(text, GetText(TextId::kAppTitle), wxOK, parentWindow);
}

// Pairs of hex digits; nothing for an odd count or another character.
std::optional<std::vector<CK_BYTE>> HexBytes(const std::string& text) {
  // Empty text passes and gives an empty vector, which MakeKeyPair takes as a request to derive
  // the ID from the public key.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<CK_BYTE> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // Both characters are checked before stoul, which would accept a leading space or sign and
    // throw on other text. The cast matters because isxdigit is undefined for negative char
    // values.
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<CK_BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

bool TokenGone(CK_RV rv, CK_SLOT_ID slot) {
  if (rv == CKR_DEVICE_REMOVED || rv == CKR_TOKEN_NOT_PRESENT) return true;
  // Another error code can also come from a token that was pulled out, so the slot's current
  // record has the last word.
  const SlotRecord* record = SlotRegistry::Instance().Find(slot);
  return record == nullptr || !record->TokenPresent();
}

}  // namespace

wxGenerateKeyPairDlg::wxGenerateKeyPairDlg(wxWindow* parentWindow, CK_SLOT_ID slot, const std::vector<CK_ULONG>& sizes)
    : wxDialog(parentWindow, wxID_ANY, GetText(TextId::kGenerateTitle), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "ID_DIALOG_GENKEYPAIR"),
      slot_(slot),
      sizes_(sizes),
      pulse_(this) {
  // The controls are children of this window, which deletes them, so the raw pointers are never
  // freed here.
  size_ = new wxChoice(this, wxID_ANY);
  for (const CK_ULONG bits : sizes_)
    size_->Append(wxString::Format(GetText(TextId::kDetailsBits), static_cast<int>(bits)));
  // The last entry is the largest only because the sizes arrive in ascending order, as
  // OfferedKeySizes builds them from kKeySizes.
  size_->SetSelection(static_cast<int>(sizes_.size()) - 1);  // the largest: 2048 where allowed
  label_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kFieldWidth, -1));
  id_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kFieldWidth, -1));
  gauge_ = new wxGauge(this, wxID_ANY, 100);
  status_ = new wxStaticText(this, wxID_ANY, wxEmptyString);

  auto* fields = new wxFlexGridSizer(2, 6, 8);
  fields->AddGrowableCol(1);
  const std::array<std::pair<TextId, wxWindow*>, 3> rows{
      {{TextId::kGenerateKeySize, size_}, {TextId::kGenerateLabel, label_}, {TextId::kGenerateId, id_}}};
  for (const auto& [caption, field] : rows) {
    fields->Add(new wxStaticText(this, wxID_ANY, GetText(caption)), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(field, 1, wxEXPAND);
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(fields, 0, wxEXPAND | wxALL, 10);
  sizer->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(status_, 0, wxEXPAND | wxALL, 10);
  sizer->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(sizer);
  CentreOnParent();

  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { Start(); }, wxID_OK);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        // Ending the window during a run would lead to the destructor, whose join would block the
        // interface until the token is done.
        if (!Running()) EndModal(wxID_CANCEL);
      },
      wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // A close that cannot be vetoed goes through.
    if (Running() && event.CanVeto()) {
      event.Veto();
      return;
    }
    event.Skip();
  });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { gauge_->Pulse(); });
  Bind(KeyPairFinished, [this](wxThreadEvent& event) { OnFinished(event.GetPayload<tokra::KeyPairOutcome>()); });
}

wxGenerateKeyPairDlg::~wxGenerateKeyPairDlg() {
  // The worker reaches the window only through its queue; it must end before the window does.
  if (worker_.joinable()) worker_.join();
}

void wxGenerateKeyPairDlg::EnableInput(bool enable) {
  for (wxWindow* control : {static_cast<wxWindow*>(size_), static_cast<wxWindow*>(label_), static_cast<wxWindow*>(id_),
                            FindWindow(wxID_OK), FindWindow(wxID_CANCEL)}) {
    if (control != nullptr) control->Enable(enable);
  }
}

void wxGenerateKeyPairDlg::Start() {
  // A worker stays joinable until OnFinished joins it, even after its function has returned. This
  // test therefore also protects the assignment to worker_ below: assigning over a joinable
  // std::thread terminates the program.
  if (Running() || size_->GetSelection() == wxNOT_FOUND) return;
  const std::optional<std::vector<CK_BYTE>> id = HexBytes(id_->GetValue().Strip(wxString::both).utf8_string());
  if (!id) {
    Report(GetText(TextId::kGenerateBadId), this);
    return;
  }
  // The token may have been removed while the window was open, so the record and the session are
  // looked up at each start and not kept from construction.
  SlotRecord* record = SlotRegistry::Instance().Find(slot_);
  CK_SESSION_HANDLE session = 0;
  if (record == nullptr || !record->TokenPresent() || record->GetSession(&session) != CKR_OK || session == 0) {
    Report(GetText(TextId::kTokenRemoved), this);
    EndModal(wxID_CANCEL);
    return;
  }
  tokra::KeyPairRequest request;
  request.bits = sizes_[static_cast<std::size_t>(size_->GetSelection())];
  request.label = label_->GetValue().utf8_string();
  request.id = *id;
  // From here until OnFinished the input stays locked; the request already holds its own copies of
  // the values.
  EnableInput(false);
  status_->SetLabel(GetText(TextId::kGenerateRunning));
  pulse_.Start(kPulseMilliseconds);
  CK_FUNCTION_LIST_PTR p11 = tokra::ProcessFunctionList();
  // The function list, session and request are captured by value because Start returns, and its
  // locals die, while the thread is still at work.
  worker_ = std::thread([this, p11, session, request] {
    tokra::KeyPairOutcome outcome;
    try {
      outcome = tokra::MakeKeyPair(p11, session, request);
    } catch (...) {
      // Only allocation can throw here; the window still hears that the work ended.
      outcome.failed = tokra::KeyPairStep::kGenerate;
      outcome.rv = CKR_HOST_MEMORY;
    }
    try {
      auto* finished = new wxThreadEvent(KeyPairFinished);
      finished->SetPayload(outcome);
      // wxQueueEvent takes ownership of the event and may be called from a worker thread, which
      // direct calls on the controls may not.
      wxQueueEvent(this, finished);
    } catch (...) {
      // Without memory for the event nothing can reach the window; the thread still ends cleanly.
    }
  });
}

void wxGenerateKeyPairDlg::OnFinished(const tokra::KeyPairOutcome& outcome) {
  // Queuing the event is the worker's last act, so this wait is short. It comes first because it
  // turns Running() false, which lets the window close or start again.
  if (worker_.joinable()) worker_.join();
  pulse_.Stop();
  gauge_->SetValue(0);
  status_->SetLabel(wxEmptyString);
  outcome_ = outcome;
  if (outcome.failed == tokra::KeyPairStep::kNone) {
    Report(GetText(TextId::kGenerateDone), this);
    EndModal(wxID_OK);
    return;
  }
  if (TokenGone(outcome.rv, slot_)) {
    Report(GetText(TextId::kTokenRemoved), this);
    EndModal(wxID_CANCEL);
    return;
  }
  Report(wxString::Format(GetText(TextId::kGenerateFailed), tokra::ReturnValueName(outcome.rv)), this);
  // After a failed generation the window stays open with its input, ready for another try.
  EnableInput(true);
  // A pair whose ID could not be set is on the token all the same.
  if (outcome.failed == tokra::KeyPairStep::kSetId) EndModal(wxID_OK);
}

namespace tokra {

std::vector<CK_ULONG> OfferedKeySizes(CK_SLOT_ID slot) {
  std::vector<TokenMechanism> mechanisms;
  std::vector<CK_ULONG> sizes;
  const bool read = ReadMechanisms(ProcessFunctionList(), slot, mechanisms) == CKR_OK;
  for (const CK_ULONG bits : kKeySizes) {
    bool allowed = true;
    for (const TokenMechanism& mechanism : mechanisms) {
      if (read && mechanism.type == CKM_RSA_PKCS_KEY_PAIR_GEN && mechanism.infoRead) {
        // With a token range of 2048 to 4096, 1024 is dropped and 2048 is kept; both ends of the
        // range count as allowed.
        allowed = bits >= mechanism.info.ulMinKeySize && bits <= mechanism.info.ulMaxKeySize;
      }
    }
    if (allowed) sizes.push_back(bits);
  }
  return sizes;
}

int RunGenerateKeyPairDialog(wxWindow* parentWindow, CK_SLOT_ID slot) {
  const std::vector<CK_ULONG> sizes = OfferedKeySizes(slot);
  // A range of 3072 to 4096 leaves no size to offer, so the user gets the error at once and not a
  // window with an empty choice.
  if (sizes.empty()) {
    Report(wxString::Format(GetText(TextId::kGenerateFailed), ReturnValueName(CKR_KEY_SIZE_RANGE)), parentWindow);
    return wxID_CANCEL;
  }
  wxGenerateKeyPairDlg dialog(parentWindow, slot, sizes);
  // ShowModal returns the code given to EndModal, so wxID_OK also covers a pair that was made but
  // whose ID could not be set.
  return dialog.ShowModal();
}

}  // namespace tokra

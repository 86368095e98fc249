// SPDX-License-Identifier: Apache-2.0
// The window that makes an RSA key pair on the token: key size within the token's range,
// label and ID; the generation runs on a worker thread while the window pulses.
#pragma once

#include <optional>
#include <thread>
#include <vector>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "data/key_pair_job.h"

class wxGenerateKeyPairDlg : public wxDialog {
 public:
  // `sizes` are the key sizes offered, in bits.
  wxGenerateKeyPairDlg(wxWindow* parent, CK_SLOT_ID slot, const std::vector<CK_ULONG>& sizes);
  ~wxGenerateKeyPairDlg() override;

  // Validates the input and starts the generation; the window ends itself when it is done.
  void Start();
  bool Running() const { return worker_.joinable(); }
  // The last generation's outcome, once it ended.
  const std::optional<tokra::KeyPairOutcome>& Outcome() const { return outcome_; }

  wxChoice* SizeChoice() const { return size_; }
  wxTextCtrl* LabelField() const { return label_; }
  wxTextCtrl* IdField() const { return id_; }

 private:
  void OnFinished(const tokra::KeyPairOutcome& outcome);
  void EnableInput(bool enable);

  CK_SLOT_ID slot_;
  std::vector<CK_ULONG> sizes_;
  wxChoice* size_ = nullptr;
  wxTextCtrl* label_ = nullptr;
  wxTextCtrl* id_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxStaticText* status_ = nullptr;
  wxTimer pulse_;
  std::thread worker_;
  std::optional<tokra::KeyPairOutcome> outcome_;
};

namespace tokra {

// The RSA sizes of 1024 and 2048 bits that the token's key pair mechanism allows; both
// when the token does not say.
std::vector<CK_ULONG> OfferedKeySizes(CK_SLOT_ID slot);

// Runs the window for the slot; wxID_OK when a pair was made.
int RunGenerateKeyPairDialog(wxWindow* parent, CK_SLOT_ID slot);

}  // namespace tokra

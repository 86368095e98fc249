// SPDX-License-Identifier: Apache-2.0
#include "list_rows.h"

#include "multilang/multilang.h"

namespace tokra {

// Prepares and refills two-column report lists; the columns must exist before ReplaceRows runs,
// because it writes each value into column 1.
void AddFieldValueColumns(wxListCtrl* list, int fieldWidth, int valueWidth) {
  list->InsertColumn(0, GetText(TextId::kFieldColumn), wxLIST_FORMAT_LEFT, fieldWidth);
  list->InsertColumn(1, GetText(TextId::kValueColumn), wxLIST_FORMAT_LEFT, valueWidth);
}

void ReplaceRows(wxListCtrl* list, const std::vector<InfoRow>& rows) {
  list->DeleteAllItems();
  for (const InfoRow& row : rows) {
    // Inserting at the current count appends, so the rows keep the vector's order.
    const long index = list->InsertItem(list->GetItemCount(), row.field);
    list->SetItem(index, 1, row.value);
  }
}

}  // namespace tokra

// SPDX-License-Identifier: Apache-2.0
#include "interface/handle_table.h"

#include <new>

CTokenHandleTable& TokenHandles() {
  static CTokenHandleTable* table = new CTokenHandleTable;
  return *table;
}

CTokenHandleTable::CUse::CUse(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {
  std::lock_guard<std::mutex> guard(m_entry->lock);
  ++m_entry->calls;
}

CTokenHandleTable::CUse::~CUse() {
  // Empty after a failed lookup or a move, so a count handed to another CUse is given back only
  // once.
  if (!m_entry) return;
  std::lock_guard<std::mutex> guard(m_entry->lock);
  if (--m_entry->calls == 0) m_entry->idle.notify_all();
}

CUSBTkr9k* CTokenHandleTable::CUse::get() const { return m_entry ? m_entry->device : nullptr; }

CTokenHandleTable::CRemoval::CRemoval(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}

CUSBTkr9k* CTokenHandleTable::CRemoval::device() const { return m_entry->device; }

void CTokenHandleTable::CRemoval::WaitForCalls() const {
  std::unique_lock<std::mutex> guard(m_entry->lock);
  // The calling thread must hold no CUse of this handle itself, or the count stays at 1 and the
  // wait never ends.
  m_entry->idle.wait(guard, [this] { return m_entry->calls == 0; });
}

CTokenHandleTable::CUse CTokenHandleTable::Find(TSP_HANDLE handle) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  const auto it = m_tokens.find(handle);
  // Counted while the table is locked, so Remove cannot miss this call.
  return it == m_tokens.end() ? CUse() : CUse(it->second);
}

bool CTokenHandleTable::Insert(CUSBTkr9k* token) {
  try {
    auto entry = std::make_shared<Entry>(token);
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_tokens[token] = std::move(entry);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<CTokenHandleTable::CRemoval> CTokenHandleTable::Remove(TSP_HANDLE handle) {
  std::shared_ptr<Entry> entry;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    const auto it = m_tokens.find(handle);
    if (it == m_tokens.end()) return std::nullopt;
    entry = std::move(it->second);
    m_tokens.erase(it);
  }
  return CRemoval(std::move(entry));
}

#include "interface/handle_table.h"

namespace {
CTokenHandleTable g_tokenHandles;
}

CTokenHandleTable& TokenHandles() { return g_tokenHandles; }

CUSBTkr9k* CTokenHandleTable::Find(TSP_HANDLE handle) const {
  const auto it = m_tokens.find(handle);
  return it == m_tokens.end() ? nullptr : it->second;
}

void CTokenHandleTable::Insert(CUSBTkr9k* token) { m_tokens[token] = token; }

void CTokenHandleTable::Remove(TSP_HANDLE handle) { m_tokens.erase(handle); }

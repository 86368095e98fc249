#include "interface/handle_table.h"

#include <new>

namespace {
CTokenHandleTable g_tokenHandles;
}

CTokenHandleTable& TokenHandles() { return g_tokenHandles; }

CUSBTkr9k* CTokenHandleTable::Find(TSP_HANDLE handle) const {
  const auto it = m_tokens.find(handle);
  return it == m_tokens.end() ? nullptr : it->second;
}

bool CTokenHandleTable::Insert(CUSBTkr9k* token) {
  try {
    m_tokens[token] = token;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void CTokenHandleTable::Remove(TSP_HANDLE handle) { m_tokens.erase(handle); }

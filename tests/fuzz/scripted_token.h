// SPDX-License-Identifier: Apache-2.0
// The library's token on the scripted bus, opened the way a PKCS#11 module opens it, and
// the property read the fuzz targets share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/tkr9ktsp.h"
#include "scripted_usb.h"

// Starts a run over the fuzzer's bytes, asks for the library information, then opens the
// token; null when it did not open.
inline TSP_HANDLE OpenScriptedToken(const uint8_t* data, size_t size,
                                    scripted_usb::Atr atr = scripted_usb::Atr::kFramed) {
  scripted_usb::Reset(data, size, atr);
  TSP_FUNCTION* functions = nullptr;
  _TSP_LIB_INFO* info = nullptr;
  TSPGetLibInfo(&functions, &info);
  TSP_HANDLE token = nullptr;
  if (TSPInitialize(&token, 0, scripted_usb::kDeviceName, sizeof scripted_usb::kDeviceName) != TR_OK) return nullptr;
  return token;
}

inline void ReadProperty(TSP_HANDLE token, uint32_t id) {
  uint8_t value[224];
  uint32_t size = sizeof value;
  TSPGetProperty(token, id, value, &size);
}

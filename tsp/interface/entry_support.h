// Shared steps of the exported entries.
#pragma once

#include "device/usb_tkr9k.h"
#include "interface/handle_table.h"
#include "support/msglog.h"

// The device object behind a handle; every entry that takes a handle starts here
// and answers TR_TOKEN_NOT_PRESENT, without logging, when it gets nullptr.
inline CUSBTkr9k* FindToken(TSP_HANDLE handle) { return TokenHandles().Find(handle); }

// SPDX-License-Identifier: Apache-2.0
#include "app/my_app.h"

wxIMPLEMENT_APP(MyApp);

// SPDX-License-Identifier: Apache-2.0
// A shared library that is no PKCS#11 module: it exports no C_GetFunctionList.
extern "C" int tokra_not_a_module() { return 0; }

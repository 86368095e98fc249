// SPDX-License-Identifier: Apache-2.0
/* A PKCS#11 module builder's first program: built as C99 against the public header
 * alone, it calls the library's first entry and prints the library description. */
#include <stdio.h>

#include <tkr9ktsp.h>

int main(void) {
  TSP_FUNCTION* functions = NULL;
  _TSP_LIB_INFO* info = NULL;
  if (TSPGetLibInfo(&functions, &info) != TR_OK || functions == NULL || info == NULL) {
    fputs("TSPGetLibInfo failed\n", stderr);
    return 1;
  }
  if (functions[TSP_SLOT_GET_LIB_INFO] != (TSP_FUNCTION)TSPGetLibInfo || info->ulTokenTypeCount != 1) {
    fputs("unexpected function table or token types\n", stderr);
    return 1;
  }
  printf("%.*s\n", TSP_NAME_SIZE, info->szDescription);
  return 0;
}

# SPDX-License-Identifier: Apache-2.0
# Keys and USB identity of the token library's build configuration.
# The defaults are development values that the virtual token in testbed/ shares;
# a production build passes its own values on the cmake command line.
set(TKR9K_TC_KEY "57A1C3E5092B4D6F" CACHE STRING "Transport MAC key tc (16 hex digits)")
set(TKR9K_INIT_KEY "A0B1C2D3E4F5061728394A5B6C7D8E9F" CACHE STRING "Initialisation key init_key (32 hex digits)")
set(TKR9K_MAINTAIN_KEY "0F1E2D3C4B5A69788796A5B4C3D2E1F0" CACHE STRING "Maintenance key KeyMaintain (32 hex digits)")
set(TKR9K_USB_VENDOR_ID "0xFFFE" CACHE STRING "USB vendor id of the token (0xNNNN)")
# The product id belongs to the token model, not to a build.
set(TKR9K_USB_PRODUCT_ID "0x0401")

function(tkr9k_hex_to_initializer var hex digits out)
  string(LENGTH "${hex}" len)
  if(NOT len EQUAL digits OR NOT hex MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${var} must be exactly ${digits} hexadecimal digits, got '${hex}'")
  endif()
  set(bytes "")
  math(EXPR last "${digits} - 2")
  foreach(i RANGE 0 ${last} 2)
    string(SUBSTRING "${hex}" ${i} 2 pair)
    list(APPEND bytes "0x${pair}")
  endforeach()
  list(JOIN bytes ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

tkr9k_hex_to_initializer(TKR9K_TC_KEY "${TKR9K_TC_KEY}" 16 TKR9K_TC_KEY_BYTES)
tkr9k_hex_to_initializer(TKR9K_INIT_KEY "${TKR9K_INIT_KEY}" 32 TKR9K_INIT_KEY_BYTES)
tkr9k_hex_to_initializer(TKR9K_MAINTAIN_KEY "${TKR9K_MAINTAIN_KEY}" 32 TKR9K_MAINTAIN_KEY_BYTES)
if(NOT TKR9K_USB_VENDOR_ID MATCHES "^0[xX][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
  message(FATAL_ERROR "TKR9K_USB_VENDOR_ID must look like 0xNNNN, got '${TKR9K_USB_VENDOR_ID}'")
endif()

set(TOKRA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tkr9k_build_config.h.in
               ${TOKRA_GENERATED_DIR}/tkr9k_build_config.h @ONLY)

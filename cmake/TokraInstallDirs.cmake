# SPDX-License-Identifier: Apache-2.0
# Install folders below the install prefix, shared by `cmake --install` and the Debian
# packages. The library goes into the multiarch folder whatever the prefix: on Debian
# the loader and pkg-config search it below /usr and /usr/local alike.
include(GNUInstallDirs)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(TOKRA_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(TOKRA_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
# PKCS#11 modules, as p11-kit on Debian looks for them.
set(TOKRA_INSTALL_PKCS11DIR ${TOKRA_INSTALL_LIBDIR}/pkcs11)
# udev reads rules below /usr/lib and /usr/local/lib, never from a multiarch folder.
set(TOKRA_INSTALL_UDEVRULESDIR lib/udev/rules.d)
# Where the package keeps tokradmin's language files; see packaging/debian/tokradmin.postinst.
set(TOKRA_INSTALL_LANGDIR ${CMAKE_INSTALL_DATADIR}/tokradmin/lang)

// SPDX-License-Identifier: Apache-2.0
// PKCS#11 types for the stand-in module and its tools.
// p11-kit's header maps its own field names onto the standard ones with
// lower-case macros (value, count, reserved, ...). The structures are already
// declared with the standard names once the header is read, so the macros are
// dropped here: left in place they would rewrite std::map::count,
// std::optional::value and the like in every later header.
#pragma once

#include "tkrvx_aux.h"

#undef cryptoki_version
#undef manufacturer_id
#undef library_description
#undef library_version
#undef slot_description
#undef hardware_version
#undef firmware_version
#undef serial_number
#undef max_session_count
#undef session_count
#undef max_rw_session_count
#undef rw_session_count
#undef max_pin_len
#undef min_pin_len
#undef total_public_memory
#undef free_public_memory
#undef total_private_memory
#undef free_private_memory
#undef utc_time
#undef slot_id
#undef device_error
#undef value
#undef value_len
#undef count
#undef parameter
#undef parameter_len
#undef params
#undef min_key_size
#undef max_key_size
#undef create_mutex
#undef destroy_mutex
#undef lock_mutex
#undef unlock_mutex
#undef reserved
#undef hash_alg
#undef s_len
#undef source_data
#undef source_data_len
#undef counter_bits
#undef iv_ptr
#undef iv_len
#undef iv_bits
#undef aad_ptr
#undef aad_len
#undef tag_bits
#undef shared_data_len
#undef shared_data
#undef public_data_len
#undef public_data
#undef string_data
#undef string_data_len
#undef data_params

// The module's vendor attribute: the key container an object belongs to.
#define CKA_CONTAINER_NAME (CKA_VENDOR_DEFINED + 0x544B52UL)

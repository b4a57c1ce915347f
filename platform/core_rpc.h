// HMI core RPC: vehicle coding data.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _core_rpc_info core_rpc_info_t;

// Fills *handle; leaves it NULL when the attach fails.
int core_rpc_attach(core_rpc_info_t** handle);
// Reads info `info_id` into `buffer`; `*length` gets the byte count.
int core_rpc_get_info(core_rpc_info_t* handle, int flags, int info_id, unsigned char* buffer,
                      unsigned char* length, unsigned char* reply);

#ifdef __cplusplus
}
#endif

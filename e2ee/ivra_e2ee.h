/* The four exports of ivra_private_mls: JSON requests in, JSON replies out, one opaque handle per
 * engine. Reply buffers belong to the library and go back through ivra_e2ee_free with the length
 * they came with. C linkage, C calling convention, exported undecorated and by ordinal:
 *   1 ivra_e2ee_call, 2 ivra_e2ee_create, 3 ivra_e2ee_destroy, 4 ivra_e2ee_free.
 *
 * ivra_e2ee_call returns 0 when the method ran (reply: the result with "ok": true); 1 for bad
 * arguments (no reply) or a rejected request (reply exactly {"ok":false,"error":"e2ee-operation-rejected"});
 * 2 for an unknown or destroyed handle (no reply). Requests are 1..0x500000 bytes, no NUL needed. */
#ifndef IVRA_E2EE_H
#define IVRA_E2EE_H

#include <stdint.h>

#if defined(_WIN32)
#define IVRA_E2EE_CALLCONV __cdecl
#else
#define IVRA_E2EE_CALLCONV
#endif

#ifdef __cplusplus
extern "C" {
#endif

int32_t IVRA_E2EE_CALLCONV ivra_e2ee_call(uint64_t handle, const uint8_t* request, uint32_t requestLength,
                                          uint8_t** reply, uint32_t* replyLength);
uint64_t IVRA_E2EE_CALLCONV ivra_e2ee_create(void);
void IVRA_E2EE_CALLCONV ivra_e2ee_destroy(uint64_t handle);
void IVRA_E2EE_CALLCONV ivra_e2ee_free(uint8_t* buffer, uint32_t length);

typedef int32_t(IVRA_E2EE_CALLCONV* ivra_e2ee_call_fn)(uint64_t, const uint8_t*, uint32_t, uint8_t**, uint32_t*);
typedef uint64_t(IVRA_E2EE_CALLCONV* ivra_e2ee_create_fn)(void);
typedef void(IVRA_E2EE_CALLCONV* ivra_e2ee_destroy_fn)(uint64_t);
typedef void(IVRA_E2EE_CALLCONV* ivra_e2ee_free_fn)(uint8_t*, uint32_t);

#ifdef __cplusplus
}
#endif

#define IVRA_E2EE_MAX_REQUEST 0x500000u
#define IVRA_E2EE_REJECTED "{\"ok\":false,\"error\":\"e2ee-operation-rejected\"}"

#endif

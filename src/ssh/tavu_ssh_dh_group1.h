// The fixed-group Diffie-Hellman methods diffie-hellman-group1-sha1 (the
// 1024-bit MODP group of RFC 2409) and diffie-hellman-group14-sha1 (the
// 2048-bit MODP group of RFC 3526), generator 2.
#ifndef TAVU_SSH_DH_GROUP1_H
#define TAVU_SSH_DH_GROUP1_H

#include "crypto/iface/sec_pkey.h"
#include "ssh/tavu_ssh_session_context.h"

// DH states of the fixed-group method.
enum : uint32_t {
    SSH_KEYX_DH1_KEYGEN = 12,
    SSH_KEYX_DH1_INIT = 13,
    SSH_KEYX_DH1_REPLY = 14,
    SSH_KEYX_DH1_QUERY_SRV_KEY = 15,
    SSH_KEYX_DH1_ACCEPT_KEY = 16,
    SSH_KEYX_DH1_REJECT_KEY = 17,
};

// The group {p, g, no q} of a fixed-group method id (Oakley group 2 for
// diffie-hellman-group1-sha1, group 14 otherwise).
const SEC_DlPara_S *tavu_ssh_dh_fixed_group(uint32_t kexId);

// The method: 0, a pending code or -1.
int tavu_ssh_kex_dh_group1(tavu_ssh_session_ctx *session);

#endif

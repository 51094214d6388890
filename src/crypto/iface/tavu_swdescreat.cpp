// DES, two-key and three-key triple-DES creators.
#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_des.h"

namespace {
// The lambdas capture nothing, so they convert to the plain function pointers the struct holds.
// OFB and CFB use the first constructor for decryption too; the closing 0 turns off the RC2
// key-bits step.
const TavuBlkCreatAlgo kDes = {sizeof(TavuDes), [](void *o) { TavuDesEnc_ctor(static_cast<TavuDes *>(o)); },
                               [](void *o) { TavuDesDec_ctor(static_cast<TavuDes *>(o)); }, 0};
const TavuBlkCreatAlgo kDes2 = {sizeof(TavuDes), [](void *o) { TavuDoubleDesEnc_ctor(static_cast<TavuDes *>(o)); },
                                [](void *o) { TavuDoubleDesDec_ctor(static_cast<TavuDes *>(o)); }, 0};
const TavuBlkCreatAlgo kDes3 = {sizeof(TavuDes), [](void *o) { TavuTripleDesEnc_ctor(static_cast<TavuDes *>(o)); },
                                [](void *o) { TavuTripleDesDec_ctor(static_cast<TavuDes *>(o)); }, 0};
} // namespace

// The last argument affects only the logs: with 1, the CBC creators report later failures under a
// name ending in _creat_CiphCtx.
TAVU_SYM_DEFINE_ENC_CREATORS(kDes, DES, 1)
TAVU_SYM_DEFINE_DEC_CREATORS(kDes, DES, 1)
TAVU_SYM_DEFINE_ENC_CREATORS(kDes2, DES2, 0)
TAVU_SYM_DEFINE_DEC_CREATORS(kDes2, DES2, 0)
TAVU_SYM_DEFINE_ENC_CREATORS(kDes3, DES3, 1)
TAVU_SYM_DEFINE_DEC_CREATORS(kDes3, DES3, 1)

// AES creators: one per mode and direction, for all three key sizes.
#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_aes.h"

namespace {
const TavuBlkCreatAlgo kAes = {sizeof(TavuAes), [](void *o) { TavuAesEnc_ctor(static_cast<TavuAes *>(o)); },
                               [](void *o) { TavuAesDec_ctor(static_cast<TavuAes *>(o)); }, 0};
}

TAVU_SYM_DEFINE_ENC_CREATORS(kAes, AES, 1)
TAVU_SYM_DEFINE_DEC_CREATORS(kAes, AES, 1)

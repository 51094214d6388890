// RC2 creators; the effective key bits are set to 8 x the key length.
#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_rc2.h"

namespace {
const TavuBlkCreatAlgo kRc2 = {sizeof(TavuRc2), [](void *o) { TavuRc2Enc_ctor(static_cast<TavuRc2 *>(o)); },
                               [](void *o) { TavuRc2Dec_ctor(static_cast<TavuRc2 *>(o)); }, 1};
}

TAVU_SYM_DEFINE_ENC_CREATORS(kRc2, RC2, 0)
TAVU_SYM_DEFINE_DEC_CREATORS(kRc2, RC2, 0)

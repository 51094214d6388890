// KASUMI creators, encryption only: there is no KASUMI decryption class.
#include "crypto/iface/tavu_symcreat.h"
#include "crypto/sym/tavu_kasumi.h"

namespace {
const TavuBlkCreatAlgo kKasumi = {sizeof(TavuKasumi),
                                  [](void *o) { TavuKasumiEnc_ctor(static_cast<TavuKasumi *>(o)); }, nullptr, 0};
}

TAVU_SYM_DEFINE_ENC_CREATORS(kKasumi, KASUMI, 0)

// Named curves, the octet-string form of points and the validation of
// public points, for the EC key codecs, signers, verifiers and key
// generators. Failures are written to the crypto log (level 2).
#ifndef TAVU_CRYPTO_TAVU_CRYPTO_EC_H
#define TAVU_CRYPTO_TAVU_CRYPTO_EC_H

#include <cstdint>

#include "crypto/ec/tavu_ec2pb.h"
#include "crypto/ec/tavu_ecp.h"
#include "crypto/iface/sec_pkey.h"
#include "crypto/iface/tavu_asymkey.h"

// Built-in curves, by index 1 .. 22.
enum : uint32_t { TAVU_EC_NAMED_CURVES = 22 };

// Curve CID to built-in index; index 0 marks a curve that is known by name
// but not built in.
struct TavuEcCurveIndexRow {
    uint32_t cid;
    uint32_t index;
};
enum : uint32_t { TAVU_EC_CURVE_INDEX_ROWS = 31 };
extern const TavuEcCurveIndexRow TavuEcCurveIndexTable[TAVU_EC_CURVE_INDEX_ROWS];
// The built-in index of a curve CID, or 0 when there is none.
uint32_t SEC_curveCidToIndex(uint32_t cid);

// A new record of the named curve (cofactor pointer null; released by the
// caller with tavu_sftp_free), or null for an index outside 1 .. 22 or when
// memory runs out.
SEC_EcPara_S *CRYPT_createECParamsById(uint32_t index);
// As above, with the cofactor pointer set to a new copy of the cofactor
// (released by the caller before the record).
SEC_EcPara_S *CRYPT_createECParamsById_ex(uint32_t index);

// The octet string of a point (02/03 x when compressed, else 04 x y with
// both padded to the longer), a new buffer released by the caller, with
// its length in *outLen; null on bad arguments or when memory runs out.
uint8_t *CRYPT_ecPointToOcts(const SEC_EcPoint_S *point, uint32_t *outLen);
// A new point record from an octet string (released by the caller), or null
// when the string is empty, of an unknown form, or holds a coordinate of
// more than 516 bytes. A compressed form keeps x and the parity of y
// (y = 1 byte, 1 for odd); it is not yet checked against any curve.
SEC_EcPoint_S *CRYPT_octsToECPoint(const uint8_t *bytes, uint32_t len);

// Validation of a public point Q over a prime field: Q is not (0, 0), x and
// y are below p, Q lies on the curve and nQ is the point at infinity. With
// the pair flag set, the private half of the key blob must give d with
// dG = Q. 0 for a valid key, else 1 or the status of the private-key
// accessor.
uint32_t CRYPT_checkEcPrimePubKey(const TavuEcPara *para, const TavuEcpPoint *pub, uint32_t pairFlag,
                                  const TavuAsymKey *key);
// The same over a binary field, whose polynomial is the parameters' field
// number.
uint32_t CRYPT_checkEc2PbPubKey(const TavuEcPara *para, const TavuEcpPoint *pub, uint32_t pairFlag,
                                const TavuAsymKey *key);

// The binary curve of the parameters: w = the bit length of the field
// number, f, a and b its lowest 64 words. 1, or 0 when the field does not
// fit in an element (or is too short to be a field).
int TavuEc2PbPair_fromPara(TavuEc2PbPair *curve, const TavuEcPara *para);
// Copies the low 64 words of the coordinates; 1, or 0 when a coordinate
// has more (it cannot be a field element).
int TavuEc2PbPoint_fromEcp(TavuEc2PbPoint *dst, const TavuEcpPoint *src);
// And back.
void TavuEcpPoint_fromEc2Pb(TavuEcpPoint *dst, const TavuEc2PbPoint *src);

// R = kG on the curve of the parameters, prime or binary by the field type
// (k below 2^2048 on a binary field): 1, 0 when kG is the point at infinity,
// -1 on failure or an unknown field type. The intermediate points are
// wiped.
int TavuEcBaseMul(const TavuEcPara *para, uint32_t fieldType, const uint32_t *k, TavuEcpPoint *r);
// The x coordinate of kG, with the same results.
int TavuEcBaseMulX(const TavuEcPara *para, uint32_t fieldType, const uint32_t *k, uint32_t *x);

#endif

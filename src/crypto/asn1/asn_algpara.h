// AlgorithmIdentifier and the open type of algorithm parameters: the
// parameter type of each algorithm comes from a table searched front to back
// by the algorithm's identifier (the first matching row wins).
#ifndef TAVU_CRYPTO_ASN_ALGPARA_H
#define TAVU_CRYPTO_ASN_ALGPARA_H

#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/iface/sec_pkey.h"

// AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER,
//                                    parameters ANY DEFINED BY algorithm OPTIONAL }
struct AsnAlgId {
    AsnOcts algorithm;
    void *parameters; // a record of the type the table gives, or null
};

// PBKDF2-params ::= SEQUENCE {
//     salt CHOICE { specified OCTET STRING, otherSource AlgorithmIdentifier },
//     iterationCount INTEGER, keyLength INTEGER OPTIONAL,
//     prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
enum : uint32_t { ASN_PBKDF2_SALT_SPECIFIED = 0, ASN_PBKDF2_SALT_OTHER = 1 };
struct AsnPbkdf2Salt {
    uint32_t index;
    union {
        AsnOcts specified;
        AsnAlgId *otherSource;
    };
};
struct AsnPbkdf2Para {
    AsnPbkdf2Salt salt;
    AsnInt iterationCount;
    AsnInt keyLength; // 0: absent
    AsnAlgId *prf;    // decoded as a copy of hmacWithSHA1 when absent
};

// Two algorithm identifiers: PBES2-params {keyDerivationFunc,
// encryptionScheme}, PBMAC1-params {keyDerivationFunc, messageAuthScheme}
// and DHBMParameter {owf, mac}.
struct AsnAlgIdPair {
    AsnAlgId first;
    AsnAlgId second;
};

// PBEParameter ::= SEQUENCE { salt OCTET STRING, iterationCount INTEGER }
struct AsnPbePara {
    AsnOcts salt;
    AsnInt iterationCount;
};

// PBMParameter ::= SEQUENCE { salt OCTET STRING, owf AlgorithmIdentifier,
//                             iterationCount INTEGER, mac AlgorithmIdentifier }
struct AsnPbmPara {
    AsnOcts salt;
    AsnAlgId owf;
    AsnInt iterationCount;
    AsnAlgId mac;
};

extern const AsnTypeDesc AsnAlgIdDesc;
extern const AsnTypeDesc AsnAlgParaDesc; // the open type of the parameters
// DSA parameters ::= SEQUENCE { p, q, g INTEGER } into a SEC_DlPara_S.
extern const AsnTypeDesc AsnDsaParaDesc;
extern const AsnTypeDesc AsnPbkdf2SaltDesc;
extern const AsnTypeDesc AsnPbkdf2ParaDesc;
extern const AsnTypeDesc AsnAlgIdPairDesc;
extern const AsnTypeDesc AsnPbeParaDesc;
extern const AsnTypeDesc AsnPbmParaDesc;

// The AlgorithmIdentifier of hmacWithSHA1 with no parameters, the default
// of the PBKDF2 pseudo-random function.
extern const AsnAlgId AsnHmacSha1AlgId;

#endif

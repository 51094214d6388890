// The OID table against OpenSSL's object database and encoder, and the
// three look-ups.
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "crypto/common/sec_oid.h"
#include "support/test_support.h"

namespace {

using tavu_test::Bytes;
using tavu_test::hex;
using tavu_test::toHex;

struct Row {
    CID cid;
    const char *shortName;
    const char *longName;
    const char *dotted;     // null: the row has no OID
    const char *opensslName; // a name OpenSSL knows for the same OID, or null
};

// Every row of the table with the OID its standard assigns.
const Row kRows[] = {
    {0, "CID_UNKNOWN", "CID_UNKNOWN", nullptr, nullptr},
    {1, "rc4", "RC4", "1.2.840.113549.3.4", "RC4"},
    {2, "des-ecb", "DES-ECB", "1.3.14.3.2.6", "DES-ECB"},
    {3, "des-cbc", "DES-CBC", "1.3.14.3.2.7", "DES-CBC"},
    {4, "des-ofb", "DES-OFB", "1.3.14.3.2.8", "DES-OFB"},
    {5, "des-cfb", "DES-CFB", "1.3.14.3.2.9", "DES-CFB"},
    {6, "scb2-128-ecb", "SCB2-128-ECB", nullptr, nullptr},
    {7, "scb2-128-cbc", "SCB2-128-CBC", nullptr, nullptr},
    {8, "scb2-256-ecb", "SCB2-128-ECB", nullptr, nullptr},
    {9, "scb2-256-cbc", "SCB2-128-CBC", nullptr, nullptr},
    {10, "des-ede", "DES-EDE", nullptr, nullptr},
    {11, "des-ede-cbc", "DES-EDE-CBC", nullptr, nullptr},
    {12, "des-ede-ofb", "DES-EDE-OFB", nullptr, nullptr},
    {13, "des-ede-cfb", "DES-EDE-CFB", nullptr, nullptr},
    {14, "des-ede3", "DES-EDE3", nullptr, nullptr},
    {15, "des-ede3-cbc", "DES-EDE3-CBC", "1.2.840.113549.3.7", "DES-EDE3-CBC"},
    {16, "des-ede3-ofb", "DES-EDE3-OFB", nullptr, nullptr},
    {17, "des-ede3-cfb", "DES-EDE3-CFB", nullptr, nullptr},
    {18, "aes-128-ecb", "AES-128-ECB", "2.16.840.1.101.3.4.1.1", "AES-128-ECB"},
    {19, "aes-128-cbc", "AES-128-CBC", "2.16.840.1.101.3.4.1.2", "AES-128-CBC"},
    {20, "aes-128-ofb", "AES-128-OFB", "2.16.840.1.101.3.4.1.3", "AES-128-OFB"},
    {21, "aes-128-cfb", "AES-128-CFB", "2.16.840.1.101.3.4.1.4", "AES-128-CFB"},
    {22, "aes-192-ecb", "AES-192-ECB", "2.16.840.1.101.3.4.1.21", "AES-192-ECB"},
    {23, "aes-192-cbc", "AES-192-CBC", "2.16.840.1.101.3.4.1.22", "AES-192-CBC"},
    {24, "aes-192-ofb", "AES-192-OFB", "2.16.840.1.101.3.4.1.23", "AES-192-OFB"},
    {25, "aes-192-cfb", "AES-192-CFB", "2.16.840.1.101.3.4.1.24", "AES-192-CFB"},
    {26, "aes-256-ecb", "AES-256-ECB", "2.16.840.1.101.3.4.1.41", "AES-256-ECB"},
    {27, "aes-256-cbc", "AES-256-CBC", "2.16.840.1.101.3.4.1.42", "AES-256-CBC"},
    {28, "aes-256-ofb", "AES-256-OFB", "2.16.840.1.101.3.4.1.43", "AES-256-OFB"},
    {29, "aes-256-cfb", "AES-256-CFB", "2.16.840.1.101.3.4.1.44", "AES-256-CFB"},
    {30, "cid-kasumi-ecb", "CID-KASUMI-ECB", nullptr, nullptr},
    {31, "cid-kasumi-cbc", "CID-KASUMI-CBC", nullptr, nullptr},
    {32, "cid-kasumi-ofb", "CID-KASUMI-OFB", nullptr, nullptr},
    {33, "cid-kasumi-cfb", "CID-KASUMI-CFB", nullptr, nullptr},
    {34, "rsa", "RSA", "1.2.840.113549.1.1.1", "rsaEncryption"},
    {35, "dsaEncryption", "DSA", "1.2.840.10040.4.1", "dsaEncryption"},
    {36, "id-ecPublicKey", "ID-ECPUBLICKEY", "1.2.840.10045.2.1", "id-ecPublicKey"},
    {37, "id-ecPublicKey", "ID-ECPUBLICKEY", "2.999.1", nullptr},
    {38, "CID_DH", "CID_DH", "1.2.840.10046.2.1", "dhpublicnumber"},
    {39, "id-ecPublicKey", "ID-ECPUBLICKEY", "1.2.840.10045.2.1", "id-ecPublicKey"},
    {40, "CID_MD5", "CID_MD5", "1.2.840.113549.2.5", "MD5"},
    {41, "CID_SHA1", "CID_SHA1", "1.3.14.3.2.26", "SHA1"},
    {42, "CID_SHA224", "CID_SHA224", "2.16.840.1.101.3.4.2.4", "SHA224"},
    {43, "CID_SHA256", "CID_SHA256", "2.16.840.1.101.3.4.2.1", "SHA256"},
    {44, "CID_SHA384", "CID_SHA384", "2.16.840.1.101.3.4.2.2", "SHA384"},
    {45, "CID_SHA512", "CID_SHA512", "2.16.840.1.101.3.4.2.3", "SHA512"},
    {46, "CID_HMAC_MD5", "CID_HMAC_MD5", "1.3.6.1.5.5.8.1.1", "HMAC-MD5"},
    {47, "CID_HMAC_SHA1", "CID_HMAC_SHA1", "1.2.840.113549.2.7", "hmacWithSHA1"},
    {48, "CID_HMAC_SHA224", "CID_HMAC_SHA224", "1.2.840.113549.2.8", "hmacWithSHA224"},
    {49, "CID_HMAC_SHA256", "CID_HMAC_SHA256", "1.2.840.113549.2.9", "hmacWithSHA256"},
    {50, "CID_HMAC_SHA384", "CID_HMAC_SHA384", "1.2.840.113549.2.10", "hmacWithSHA384"},
    {51, "CID_HMAC_SHA512", "CID_HMAC_SHA512", "1.2.840.113549.2.11", "hmacWithSHA512"},
    {52, "CID_MD5WITHRSA", "CID_MD5WITHRSA", "1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
    {53, "CID_SHA1WITHRSA", "CID_SHA1WITHRSA", "1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
    {54, "CID_SHA1WITHRSAOLD", "CID_SHA1WITHRSAOLD", "1.3.14.3.2.29", "sha1WithRSA"},
    {55, "CID_DSAWITHSHA1", "CID_DSAWITHSHA1", "1.2.840.10040.4.3", "dsaWithSHA1"},
    {56, "CID_DSAWITHSHA1_2", "CID_DSAWITHSHA1_2", "1.3.14.3.2.27", "DSA-SHA1-old"},
    {57, "CID_ECDSAWITHSHA1", "CID_ECDSAWITHSHA1", "1.2.840.10045.4.1", "ecdsa-with-SHA1"},
    {58, "CID_ECDSAWITHSHA224", "CID_ECDSAWITHSHA224", "1.2.840.10045.4.3.1", "ecdsa-with-SHA224"},
    {59, "CID_ECDSAWITHSHA256", "CID_ECDSAWITHSHA256", "1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
    {60, "CID_ECDSAWITHSHA384", "CID_ECDSAWITHSHA384", "1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
    {61, "CID_ECDSAWITHSHA512", "CID_ECDSAWITHSHA512", "1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
    {62, "CID_ECDSA192WITHSHA256", "CID_ECDSA192WITHSHA256", "2.999.2", nullptr},
    {63, "CID_SHA256WITHRSAENCRYPTION", "CID_SHA256WITHRSAENCRYPTION", "1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
    {64, "CID_SHA384WITHRSAENCRYPTION", "CID_SHA384WITHRSAENCRYPTION", "1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
    {65, "CID_SHA512WITHRSAENCRYPTION", "CID_SHA512WITHRSAENCRYPTION", "1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
    {66, "CID_KEYEXCHANGEALGORITHM", "CID_KEYEXCHANGEALGORITHM", "2.16.840.1.101.2.1.1.22", nullptr},
    {67, "CID_PKCS1", "CID_PKCS1", "1.2.840.113549.1.1", "pkcs1"},
    {68, "CID_ANSI_X9_62", "CID_ANSI_X9_62", "1.2.840.10045", "ansi-X9-62"},
    {69, "CID_ECSIGTYPE", "CID_ECSIGTYPE", "1.2.840.10045.4", nullptr},
    {70, "CID_FIELDTYPE", "CID_FIELDTYPE", "1.2.840.10045.1", nullptr},
    {71, "CID_PRIME_FIELD", "CID_PRIME_FIELD", "1.2.840.10045.1.1", "prime-field"},
    {72, "CID_CHARACTERISTIC_TWO_FIELD", "CID_CHARACTERISTIC_TWO_FIELD", "1.2.840.10045.1.2", "characteristic-two-field"},
    {73, "CID_CHARACTERISTIC_TWO_BASIS", "CID_CHARACTERISTIC_TWO_BASIS", "1.2.840.10045.1.2.3", "id-characteristic-two-basis"},
    {74, "CID_GNBASIS", "CID_GNBASIS", "1.2.840.10045.1.2.3.1", "onBasis"},
    {75, "CID_TPBASIS", "CID_TPBASIS", "1.2.840.10045.1.2.3.2", "tpBasis"},
    {76, "CID_PPBASIS", "CID_PPBASIS", "1.2.840.10045.1.2.3.3", "ppBasis"},
    {77, "CID_PUBLICKEYTYPE", "CID_PUBLICKEYTYPE", "1.2.840.10045.2", nullptr},
    {78, "CID_ELLIPTICCURVE", "CID_ELLIPTICCURVE", "1.2.840.10045.3", nullptr},
    {79, "CID_C_TWOCURVE", "CID_C_TWOCURVE", "1.2.840.10045.3.0", nullptr},
    {80, "CID_C2PNB163V1", "CID_C2PNB163V1", "1.2.840.10045.3.0.1", "c2pnb163v1"},
    {81, "CID_C2PNB163V2", "CID_C2PNB163V2", "1.2.840.10045.3.0.2", "c2pnb163v2"},
    {82, "CID_C2PNB163V3", "CID_C2PNB163V3", "1.2.840.10045.3.0.3", "c2pnb163v3"},
    {83, "CID_C2PNB176W1", "CID_C2PNB176W1", "1.2.840.10045.3.0.4", "c2pnb176v1"},
    {84, "CID_C2TNB191V1", "CID_C2TNB191V1", "1.2.840.10045.3.0.5", "c2tnb191v1"},
    {85, "CID_C2TNB191V2", "CID_C2TNB191V2", "1.2.840.10045.3.0.6", "c2tnb191v2"},
    {86, "CID_C2TNB191V3", "CID_C2TNB191V3", "1.2.840.10045.3.0.7", "c2tnb191v3"},
    {87, "CID_C2ONB191V4", "CID_C2ONB191V4", "1.2.840.10045.3.0.8", "c2onb191v4"},
    {88, "CID_C2ONB191V5", "CID_C2ONB191V5", "1.2.840.10045.3.0.9", "c2onb191v5"},
    {89, "CID_C2PNB208W1", "CID_C2PNB208W1", "1.2.840.10045.3.0.10", "c2pnb208w1"},
    {90, "CID_C2TNB239V1", "CID_C2TNB239V1", "1.2.840.10045.3.0.11", "c2tnb239v1"},
    {91, "CID_C2TNB239V2", "CID_C2TNB239V2", "1.2.840.10045.3.0.12", "c2tnb239v2"},
    {92, "CID_C2TNB239V3", "CID_C2TNB239V3", "1.2.840.10045.3.0.13", "c2tnb239v3"},
    {93, "CID_C2ONB239V4", "CID_C2ONB239V4", "1.2.840.10045.3.0.14", "c2onb239v4"},
    {94, "CID_C2ONB239V5", "CID_C2ONB239V5", "1.2.840.10045.3.0.15", "c2onb239v5"},
    {95, "CID_C2PNB272W1", "CID_C2PNB272W1", "1.2.840.10045.3.0.16", "c2pnb272w1"},
    {96, "CID_C2PNB304W1", "CID_C2PNB304W1", "1.2.840.10045.3.0.17", "c2pnb304w1"},
    {97, "CID_C2TNB359V1", "CID_C2TNB359V1", "1.2.840.10045.3.0.18", "c2tnb359v1"},
    {98, "CID_C2PNB368W1", "CID_C2PNB368W1", "1.2.840.10045.3.0.19", "c2pnb368w1"},
    {99, "CID_C2TNB431R1", "CID_C2TNB431R1", "1.2.840.10045.3.0.20", "c2tnb431r1"},
    {100, "CID_PRIMECURVE", "CID_PRIMECURVE", "1.2.840.10045.3.1", nullptr},
    {101, "CID_PRIME192V1", "CID_PRIME192V1", "1.2.840.10045.3.1.1", "prime192v1"},
    {102, "CID_PRIME192V2", "CID_PRIME192V2", "1.2.840.10045.3.1.2", "prime192v2"},
    {103, "CID_PRIME192V3", "CID_PRIME192V3", "1.2.840.10045.3.1.3", "prime192v3"},
    {104, "CID_PRIME239V1", "CID_PRIME239V1", "1.2.840.10045.3.1.4", "prime239v1"},
    {105, "CID_PRIME239V2", "CID_PRIME239V2", "1.2.840.10045.3.1.5", "prime239v2"},
    {106, "CID_PRIME239V3", "CID_PRIME239V3", "1.2.840.10045.3.1.6", "prime239v3"},
    {107, "CID_PRIME256V1", "CID_PRIME256V1", "1.2.840.10045.3.1.7", "prime256v1"},
    {108, "CID_VERISIGN", "CID_VERISIGN", "2.16.840.1.113733", nullptr},
    {109, "CID_PKI", "CID_PKI", "2.16.840.1.113733.1", nullptr},
    {110, "CID_ATTRIBUTES", "CID_ATTRIBUTES", "2.16.840.1.113733.1.9", nullptr},
    {111, "CID_MESSAGETYPE", "CID_MESSAGETYPE", "2.16.840.1.113733.1.9.2", nullptr},
    {112, "CID_PKISTATUS", "CID_PKISTATUS", "2.16.840.1.113733.1.9.3", nullptr},
    {113, "CID_FAILINFO", "CID_FAILINFO", "2.16.840.1.113733.1.9.4", nullptr},
    {114, "CID_SENDERNONCE", "CID_SENDERNONCE", "2.16.840.1.113733.1.9.5", nullptr},
    {115, "CID_RECIPIENTNONCE", "CID_RECIPIENTNONCE", "2.16.840.1.113733.1.9.6", nullptr},
    {116, "CID_TRANSID", "CID_TRANSID", "2.16.840.1.113733.1.9.7", nullptr},
    {117, "CID_EXTENSIONREQ", "CID_EXTENSIONREQ", "2.16.840.1.113733.1.9.8", nullptr},
    {118, "CID_RSADSI", "CID_RSADSI", "1.2.840.113549", "rsadsi"},
    {119, "CID_PKCS", "CID_PKCS", "1.2.840.113549.1", "pkcs"},
    {120, "CID_PKCS5", "CID_PKCS5", "1.2.840.113549.1.5", "pkcs5"},
    {121, "CID_PBKDF2", "CID_PBKDF2", "1.2.840.113549.1.5.12", "PBKDF2"},
    {122, "CID_PBE_MD2WITHDESCBC", "CID_PBE_MD2WITHDESCBC", "1.2.840.113549.1.5.1", "pbeWithMD2AndDES-CBC"},
    {123, "CID_PBE_MD2WITHRC2CBC", "CID_PBE_MD2WITHRC2CBC", "1.2.840.113549.1.5.4", "pbeWithMD2AndRC2-CBC"},
    {124, "CID_PBE_MD5WITHDESCBC", "CID_PBE_MD5WITHDESCBC", "1.2.840.113549.1.5.3", "pbeWithMD5AndDES-CBC"},
    {125, "CID_PBE_MD5WITHRC2CBC", "CID_PBE_MD5WITHRC2CBC", "1.2.840.113549.1.5.6", "pbeWithMD5AndRC2-CBC"},
    {126, "CID_PBE_SHA1WITHDESCBC", "CID_PBE_SHA1WITHDESCBC", "1.2.840.113549.1.5.10", "pbeWithSHA1AndDES-CBC"},
    {127, "CID_PBE_SHA1WITHRC2CBC", "CID_PBE_SHA1WITHRC2CBC", "1.2.840.113549.1.5.11", "pbeWithSHA1AndRC2-CBC"},
    {128, "CID_PBES2", "CID_PBES2", "1.2.840.113549.1.5.13", "PBES2"},
    {129, "CID_PBMAC1", "CID_PBMAC1", "1.2.840.113549.1.5.14", "PBMAC1"},
    {130, "CID_DIGESTALGORITHM", "CID_DIGESTALGORITHM", "1.2.840.113549.2", nullptr},
    {131, "CID_ENCRYPTIONALGORITHM", "CID_ENCRYPTIONALGORITHM", "1.2.840.113549.3", nullptr},
    {132, "CID_RC2CBC", "CID_RC2CBC", "1.2.840.113549.3.2", "RC2-CBC"},
    {133, "CID_RC5_CBC_PAD", "CID_RC5_CBC_PAD", "1.2.840.113549.3.9", nullptr},
    {134, "CID_RSAES_OAEP", "CID_RSAES_OAEP", "1.2.840.113549.1.1.7", "RSAES-OAEP"},
    {135, "CID_PKIX_OCSP_BASIC", "CID_PKIX_OCSP_BASIC", "1.3.6.1.5.5.7.48.1.1", "basicOCSPResponse"},
    {136, "CID_PKIX_OCSP_NONCE", "CID_PKIX_OCSP_NONCE", "1.3.6.1.5.5.7.48.1.2", "Nonce"},
    {137, "CID_PKIX_OCSP_CRL", "CID_PKIX_OCSP_CRL", "1.3.6.1.5.5.7.48.1.3", "CrlID"},
    {138, "CID_PKIX_OCSP_RESPONSE", "CID_PKIX_OCSP_RESPONSE", "1.3.6.1.5.5.7.48.1.4", "acceptableResponses"},
    {139, "CID_PKIX_OCSP_NOCHECK", "CID_PKIX_OCSP_NOCHECK", "1.3.6.1.5.5.7.48.1.5", "noCheck"},
    {140, "CID_PKIX_OCSP_ARCHIVE_CUTOFF", "CID_PKIX_OCSP_ARCHIVE_CUTOFF", "1.3.6.1.5.5.7.48.1.6", "archiveCutoff"},
    {141, "CID_PKIX_OCSP_SERVICE_LOCATOR", "CID_PKIX_OCSP_SERVICE_LOCATOR", "1.3.6.1.5.5.7.48.1.7", "serviceLocator"},
    {142, "CID_CHALLENGE_PWD_ATTR", "CID_CHALLENGE_PWD_ATTR", "1.2.840.113549.1.9.7", "challengePassword"},
    {143, "CID_EXTENSIONREQUEST", "CID_EXTENSIONREQUEST", "1.2.840.113549.1.9.14", "extReq"},
    {144, "CID_PKIX", "CID_PKIX", "1.3.6.1.5.5.7", "PKIX"},
    {145, "CID_PE", "CID_PE", "1.3.6.1.5.5.7.1", "id-pe"},
    {146, "CID_QT", "CID_QT", "1.3.6.1.5.5.7.2", "id-qt"},
    {147, "CID_KP", "CID_KP", "1.3.6.1.5.5.7.3", "id-kp"},
    {148, "CID_AD", "CID_AD", "1.3.6.1.5.5.7.48", "id-ad"},
    {149, "CID_QT_CPS", "CID_QT_CPS", "1.3.6.1.5.5.7.2.1", "id-qt-cps"},
    {150, "CID_QT_UNOTICE", "CID_QT_UNOTICE", "1.3.6.1.5.5.7.2.2", "id-qt-unotice"},
    {151, "CID_AD_OCSP", "CID_AD_OCSP", "1.3.6.1.5.5.7.48.1", "OCSP"},
    {152, "CID_AD_CAISSUERS", "CID_AD_CAISSUERS", "1.3.6.1.5.5.7.48.2", "caIssuers"},
    {153, "CID_AD_TIMESTAMPING", "CID_AD_TIMESTAMPING", "1.3.6.1.5.5.7.48.3", "ad_timestamping"},
    {154, "CID_AD_CAREPOSITORY", "CID_AD_CAREPOSITORY", "1.3.6.1.5.5.7.48.5", "caRepository"},
    {155, "CID_AT", "CID_AT", "2.5.4", "X509"},
    {156, "CID_AT_NAME", "CID_AT_NAME", "2.5.4.41", "name"},
    {157, "CID_AT_SURNAME", "CID_AT_SURNAME", "2.5.4.4", "surname"},
    {158, "CID_AT_GIVENNAME", "CID_AT_GIVENNAME", "2.5.4.42", "givenName"},
    {159, "CID_AT_INITIALS", "CID_AT_INITIALS", "2.5.4.43", "initials"},
    {160, "CID_AT_GENERATIONQUALIFIER", "CID_AT_GENERATIONQUALIFIER", "2.5.4.44", "generationQualifier"},
    {161, "CID_AT_COMMONNAME", "CID_AT_COMMONNAME", "2.5.4.3", "commonName"},
    {162, "CID_AT_LOCALITYNAME", "CID_AT_LOCALITYNAME", "2.5.4.7", "localityName"},
    {163, "CID_AT_STATEORPROVINCENAME", "CID_AT_STATEORPROVINCENAME", "2.5.4.8", "stateOrProvinceName"},
    {164, "CID_AT_ORGANIZATIONNAME", "CID_AT_ORGANIZATIONNAME", "2.5.4.10", "organizationName"},
    {165, "CID_AT_ORGANIZATIONALUNITNAME", "CID_AT_ORGANIZATIONALUNITNAME", "2.5.4.11", "organizationalUnitName"},
    {166, "CID_AT_TITLE", "CID_AT_TITLE", "2.5.4.12", "title"},
    {167, "CID_AT_DNQUALIFIER", "CID_AT_DNQUALIFIER", "2.5.4.46", "dnQualifier"},
    {168, "CID_AT_COUNTRYNAME", "CID_AT_COUNTRYNAME", "2.5.4.6", "countryName"},
    {169, "CID_AT_SERIALNUMBER", "CID_AT_SERIALNUMBER", "2.5.4.5", "serialNumber"},
    {170, "CID_AT_PSEUDONYM", "CID_AT_PSEUDONYM", "2.5.4.65", "pseudonym"},
    {171, "CID_DOMAINCOMPONENT", "CID_DOMAINCOMPONENT", "0.9.2342.19200300.100.1.25", "domainComponent"},
    {172, "CID_EMAILADDRESS", "CID_EMAILADDRESS", "1.2.840.113549.1.9.1", "emailAddress"},
    {173, "CID_CE", "CID_CE", "2.5.29", "id-ce"},
    {174, "CID_CE_AUTHORITYKEYIDENTIFIER", "CID_CE_AUTHORITYKEYIDENTIFIER", "2.5.29.35", "authorityKeyIdentifier"},
    {175, "CID_CE_SUBJECTKEYIDENTIFIER", "CID_CE_SUBJECTKEYIDENTIFIER", "2.5.29.14", "subjectKeyIdentifier"},
    {176, "CID_CE_KEYUSAGE", "CID_CE_KEYUSAGE", "2.5.29.15", "keyUsage"},
    {177, "CID_CE_PRIVATEKEYUSAGEPERIOD", "CID_CE_PRIVATEKEYUSAGEPERIOD", "2.5.29.16", "privateKeyUsagePeriod"},
    {178, "CID_CE_CERTIFICATEPOLICIES", "CID_CE_CERTIFICATEPOLICIES", "2.5.29.32", "certificatePolicies"},
    {179, "CID_ANYPOLICY", "CID_ANYPOLICY", "2.5.29.32.0", "anyPolicy"},
    {180, "CID_CE_POLICYMAPPINGS", "CID_CE_POLICYMAPPINGS", "2.5.29.33", "policyMappings"},
    {181, "CID_CE_SUBJECTALTNAME", "CID_CE_SUBJECTALTNAME", "2.5.29.17", "subjectAltName"},
    {182, "CID_CE_ISSUERALTNAME", "CID_CE_ISSUERALTNAME", "2.5.29.18", "issuerAltName"},
    {183, "CID_CE_SUBJECTDIRECTORYATTRIBUTES", "CID_CE_SUBJECTDIRECTORYATTRIBUTES", "2.5.29.9", "subjectDirectoryAttributes"},
    {184, "CID_CE_BASICCONSTRAINTS", "CID_CE_BASICCONSTRAINTS", "2.5.29.19", "basicConstraints"},
    {185, "CID_CE_NAMECONSTRAINTS", "CID_CE_NAMECONSTRAINTS", "2.5.29.30", "nameConstraints"},
    {186, "CID_CE_POLICYCONSTRAINTS", "CID_CE_POLICYCONSTRAINTS", "2.5.29.36", "policyConstraints"},
    {187, "CID_CE_CRLDISTRIBUTIONPOINTS", "CID_CE_CRLDISTRIBUTIONPOINTS", "2.5.29.31", "crlDistributionPoints"},
    {188, "CID_CE_EXTKEYUSAGE", "CID_CE_EXTKEYUSAGE", "2.5.29.37", "extendedKeyUsage"},
    {189, "CID_ANYEXTENDEDKEYUSAGE", "CID_ANYEXTENDEDKEYUSAGE", "2.5.29.37.0", "anyExtendedKeyUsage"},
    {190, "CID_KP_SERVERAUTH", "CID_KP_SERVERAUTH", "1.3.6.1.5.5.7.3.1", "serverAuth"},
    {191, "CID_KP_CLIENTAUTH", "CID_KP_CLIENTAUTH", "1.3.6.1.5.5.7.3.2", "clientAuth"},
    {192, "CID_KP_CODESIGNING", "CID_KP_CODESIGNING", "1.3.6.1.5.5.7.3.3", "codeSigning"},
    {193, "CID_KP_EMAILPROTECTION", "CID_KP_EMAILPROTECTION", "1.3.6.1.5.5.7.3.4", "emailProtection"},
    {194, "CID_KP_TIMESTAMPING", "CID_KP_TIMESTAMPING", "1.3.6.1.5.5.7.3.8", "timeStamping"},
    {195, "CID_KP_OCSPSIGNING", "CID_KP_OCSPSIGNING", "1.3.6.1.5.5.7.3.9", "OCSPSigning"},
    {196, "CID_KP_IPSECIKE", "CID_KP_IPSECIKE", "1.3.6.1.5.5.7.3.17", "ipsecIKE"},
    {197, "CID_CE_INHIBITANYPOLICY", "CID_CE_INHIBITANYPOLICY", "2.5.29.54", "inhibitAnyPolicy"},
    {198, "CID_CE_FRESHESTCRL", "CID_CE_FRESHESTCRL", "2.5.29.46", "freshestCRL"},
    {199, "CID_PE_AUTHORITYINFOACCESS", "CID_PE_AUTHORITYINFOACCESS", "1.3.6.1.5.5.7.1.1", "authorityInfoAccess"},
    {200, "CID_PE_SUBJECTINFOACCESS", "CID_PE_SUBJECTINFOACCESS", "1.3.6.1.5.5.7.1.11", "subjectInfoAccess"},
    {201, "CID_CE_CRLNUMBER", "CID_CE_CRLNUMBER", "2.5.29.20", "crlNumber"},
    {202, "CID_CE_ISSUINGDISTRIBUTIONPOINT", "CID_CE_ISSUINGDISTRIBUTIONPOINT", "2.5.29.28", "issuingDistributionPoint"},
    {203, "CID_CE_DELTACRLINDICATOR", "CID_CE_DELTACRLINDICATOR", "2.5.29.27", "deltaCRL"},
    {204, "CID_CE_CRLREASONS", "CID_CE_CRLREASONS", "2.5.29.21", "CRLReason"},
    {205, "CID_CE_CERTIFICATEISSUER", "CID_CE_CERTIFICATEISSUER", "2.5.29.29", "certificateIssuer"},
    {206, "CID_CE_HOLDINSTRUCTIONCODE", "CID_CE_HOLDINSTRUCTIONCODE", "2.5.29.23", "holdInstructionCode"},
    {207, "CID_HOLDINSTRUCTION", "CID_HOLDINSTRUCTION", "1.2.840.10040.2", nullptr},
    {208, "CID_HOLDINSTRUCTION_NONE", "CID_HOLDINSTRUCTION_NONE", "1.2.840.10040.2.1", "holdInstructionNone"},
    {209, "CID_HOLDINSTRUCTION_CALLISSUER", "CID_HOLDINSTRUCTION_CALLISSUER", "1.2.840.10040.2.2", "holdInstructionCallIssuer"},
    {210, "CID_HOLDINSTRUCTION_REJECT", "CID_HOLDINSTRUCTION_REJECT", "1.2.840.10040.2.3", "holdInstructionReject"},
    {211, "CID_CE_INVALIDITYDATE", "CID_CE_INVALIDITYDATE", "2.5.29.24", "invalidityDate"},
    {212, "CID_PDA_DATEOFBIRTH", "CID_PDA_DATEOFBIRTH", "1.3.6.1.5.5.7.9.1", "id-pda-dateOfBirth"},
    {213, "CID_PDA_PLACEOFBIRTH", "CID_PDA_PLACEOFBIRTH", "1.3.6.1.5.5.7.9.2", "id-pda-placeOfBirth"},
    {214, "CID_PDA_GENDER", "CID_PDA_GENDER", "1.3.6.1.5.5.7.9.3", "id-pda-gender"},
    {215, "CID_PDA_COUNTRYOFCITIZENSHIP", "CID_PDA_COUNTRYOFCITIZENSHIP", "1.3.6.1.5.5.7.9.4", "id-pda-countryOfCitizenship"},
    {216, "CID_PDA_COUNTRYOFRESIDENCE", "CID_PDA_COUNTRYOFRESIDENCE", "1.3.6.1.5.5.7.9.5", "id-pda-countryOfResidence"},
    {217, "CID_PDA", "CID_PDA", "1.3.6.1.5.5.7.9", "id-pda"},
    {218, "CID_ON_PERMANENTIDENTIFIER", "CID_ON_PERMANENTIDENTIFIER", "1.3.6.1.5.5.7.8.3", "id-on-permanentIdentifier"},
    {219, "CID_ON", "CID_ON", "1.3.6.1.5.5.7.8", "id-on"},
    {220, "CID_CE_DOMAININFO", "CID_CE_DOMAININFO", "2.999.3", nullptr},
    {221, "CID_PASSWORDBASEDMAC", "CID_PASSWORDBASEDMAC", "1.2.840.113533.7.66.13", "id-PasswordBasedMAC"},
    {222, "CID_DHBASEDMAC", "CID_DHBASEDMAC", "1.2.840.113533.7.66.30", "id-DHBasedMac"},
    {223, "CID_IT", "CID_IT", "1.3.6.1.5.5.7.4", "id-it"},
    {224, "CID_CAPROTENCCERT", "CID_CAPROTENCCERT", "1.3.6.1.5.5.7.4.1", "id-it-caProtEncCert"},
    {225, "CID_SIGNKEYPAIRTYPES", "CID_SIGNKEYPAIRTYPES", "1.3.6.1.5.5.7.4.2", "id-it-signKeyPairTypes"},
    {226, "CID_ENCKEYPAIRTYPES", "CID_ENCKEYPAIRTYPES", "1.3.6.1.5.5.7.4.3", "id-it-encKeyPairTypes"},
    {227, "CID_PREFERREDSYMMALG", "CID_PREFERREDSYMMALG", "1.3.6.1.5.5.7.4.4", "id-it-preferredSymmAlg"},
    {228, "CID_CAKEYUPDATEINFO", "CID_CAKEYUPDATEINFO", "1.3.6.1.5.5.7.4.5", "id-it-caKeyUpdateInfo"},
    {229, "CID_CURRENTCRL", "CID_CURRENTCRL", "1.3.6.1.5.5.7.4.6", "id-it-currentCRL"},
    {230, "CID_CONFIRMWAITTIME", "CID_CONFIRMWAITTIME", "1.3.6.1.5.5.7.4.14", "id-it-confirmWaitTime"},
    {231, "CID_PKIP", "CID_PKIP", "1.3.6.1.5.5.7.5", "id-pkip"},
    {232, "CID_REGCTRL", "CID_REGCTRL", "1.3.6.1.5.5.7.5.1", "id-regCtrl"},
    {233, "CID_REGCTRL_REGTOKEN", "CID_REGCTRL_REGTOKEN", "1.3.6.1.5.5.7.5.1.1", "id-regCtrl-regToken"},
    {234, "CID_REGCTRL_AUTHENTICATOR", "CID_REGCTRL_AUTHENTICATOR", "1.3.6.1.5.5.7.5.1.2", "id-regCtrl-authenticator"},
    {235, "CID_REGCTRL_PKIPUBLICATIONINFO", "CID_REGCTRL_PKIPUBLICATIONINFO", "1.3.6.1.5.5.7.5.1.3", "id-regCtrl-pkiPublicationInfo"},
    {236, "CID_REGCTRL_PKIARCHIVEOPTIONS", "CID_REGCTRL_PKIARCHIVEOPTIONS", "1.3.6.1.5.5.7.5.1.4", "id-regCtrl-pkiArchiveOptions"},
    {237, "CID_REGCTRL_OLDCERTID", "CID_REGCTRL_OLDCERTID", "1.3.6.1.5.5.7.5.1.5", "id-regCtrl-oldCertID"},
    {238, "CID_REGCTRL_PROTOCOLENCRKEY", "CID_REGCTRL_PROTOCOLENCRKEY", "1.3.6.1.5.5.7.5.1.6", "id-regCtrl-protocolEncrKey"},
    {239, "CID_REGINFO", "CID_REGINFO", "1.3.6.1.5.5.7.5.2", "id-regInfo"},
    {240, "CID_REGINFO_UTF8PAIRS", "CID_REGINFO_UTF8PAIRS", "1.3.6.1.5.5.7.5.2.1", "id-regInfo-utf8Pairs"},
    {241, "CID_REGINFO_CERTREQ", "CID_REGINFO_CERTREQ", "1.3.6.1.5.5.7.5.2.2", "id-regInfo-certReq"},
    {242, "CID_PKCS12", "CID_PKCS12", "1.2.840.113549.1.12", nullptr},
    {243, "CID_PKCS12PBEIDS", "CID_PKCS12PBEIDS", "1.2.840.113549.1.12.1", nullptr},
    {244, "CID_PBE_SHAWITH128BITRC4", "CID_PBE_SHAWITH128BITRC4", "1.2.840.113549.1.12.1.1", "PBE-SHA1-RC4-128"},
    {245, "CID_PBE_SHAWITH40BITRC4", "CID_PBE_SHAWITH40BITRC4", "1.2.840.113549.1.12.1.2", "PBE-SHA1-RC4-40"},
    {246, "CID_PBE_SHAWITH3KEY_TRIPLE_DESCBC", "CID_PBE_SHAWITH3KEY_TRIPLE_DESCBC", "1.2.840.113549.1.12.1.3", "PBE-SHA1-3DES"},
    {247, "CID_PBE_SHAWITH2KEY_TRIPLE_DESCBC", "CID_PBE_SHAWITH2KEY_TRIPLE_DESCBC", "1.2.840.113549.1.12.1.4", "PBE-SHA1-2DES"},
    {248, "CID_PBE_SHAWITH128BIT_RC2CBC", "CID_PBE_SHAWITH128BIT_RC2CBC", "1.2.840.113549.1.12.1.5", "PBE-SHA1-RC2-128"},
    {249, "CID_PBE_SHAWITH40BIT_RC2CBC", "CID_PBE_SHAWITH40BIT_RC2CBC", "1.2.840.113549.1.12.1.6", "PBE-SHA1-RC2-40"},
    {250, "CID_BAGTYPES", "CID_BAGTYPES", "1.2.840.113549.1.12.10.1", nullptr},
    {251, "CID_KEYBAG", "CID_KEYBAG", "1.2.840.113549.1.12.10.1.1", "keyBag"},
    {252, "CID_PKCS8SHROUDEDKEYBAG", "CID_PKCS8SHROUDEDKEYBAG", "1.2.840.113549.1.12.10.1.2", "pkcs8ShroudedKeyBag"},
    {253, "CID_CERTBAG", "CID_CERTBAG", "1.2.840.113549.1.12.10.1.3", "certBag"},
    {254, "CID_CRLBAG", "CID_CRLBAG", "1.2.840.113549.1.12.10.1.4", "crlBag"},
    {255, "CID_SECRETBAG", "CID_SECRETBAG", "1.2.840.113549.1.12.10.1.5", "secretBag"},
    {256, "CID_SAFECONTENTSBAG", "CID_SAFECONTENTSBAG", "1.2.840.113549.1.12.10.1.6", "safeContentsBag"},
    {257, "CID_X509CERTIFICATE", "CID_X509CERTIFICATE", "1.2.840.113549.1.9.22.1", "x509Certificate"},
    {258, "CID_SDSICERTIFICATE", "CID_SDSICERTIFICATE", "1.2.840.113549.1.9.22.2", "sdsiCertificate"},
    {259, "CID_FRIENDLYNAME", "CID_FRIENDLYNAME", "1.2.840.113549.1.9.20", "friendlyName"},
    {260, "CID_LOCALKEYID", "CID_LOCALKEYID", "1.2.840.113549.1.9.21", "localKeyID"},
    {261, "CID_CERTIFICATEREVOCATIONLIST", "CID_CERTIFICATEREVOCATIONLIST", "2.5.4.39", "certificateRevocationList"},
    {262, "CID_PKCS7", "CID_PKCS7", "1.2.840.113549.1.7", "pkcs7"},
    {263, "CID_PKCS7_SIMPLEDATA", "CID_PKCS7_SIMPLEDATA", "1.2.840.113549.1.7.1", "pkcs7-data"},
    {264, "CID_PKCS7_SIGNEDDATA", "CID_PKCS7_SIGNEDDATA", "1.2.840.113549.1.7.2", "pkcs7-signedData"},
    {265, "CID_PKCS7_ENVELOPEDDATA", "CID_PKCS7_ENVELOPEDDATA", "1.2.840.113549.1.7.3", "pkcs7-envelopedData"},
    {266, "CID_PKCS7_SIGNED_ENVELOPEDDATA", "CID_PKCS7_SIGNED_ENVELOPEDDATA", "1.2.840.113549.1.7.4", "pkcs7-signedAndEnvelopedData"},
    {267, "CID_PKCS7_DIGESTEDDATA", "CID_PKCS7_DIGESTEDDATA", "1.2.840.113549.1.7.5", "pkcs7-digestData"},
    {268, "CID_PKCS7_ENCRYPTEDDATA", "CID_PKCS7_ENCRYPTEDDATA", "1.2.840.113549.1.7.6", "pkcs7-encryptedData"},
    {269, "CID_PKCS9", "CID_PKCS9", "1.2.840.113549.1.9", "pkcs9"},
    {270, "CID_PKCS9_AT_CONTENTTYPE", "CID_PKCS9_AT_CONTENTTYPE", "1.2.840.113549.1.9.3", "contentType"},
    {271, "CID_PKCS9_AT_MESSAGEDIGEST", "CID_PKCS9_AT_MESSAGEDIGEST", "1.2.840.113549.1.9.4", "messageDigest"},
    {272, "CID_PKCS9_AT_SIGNINGTIME", "CID_PKCS9_AT_SIGNINGTIME", "1.2.840.113549.1.9.5", "signingTime"},
    {273, "CID_PKCS9_AT_COUNTERSIGNATURE", "CID_PKCS9_AT_COUNTERSIGNATURE", "1.2.840.113549.1.9.6", "countersignature"},
    {274, "CID_PKCS9_AT_RANDOMNONCE", "CID_PKCS9_AT_RANDOMNONCE", "1.2.840.113549.1.9.25.3", nullptr},
    {275, "CID_PKCS9_AT_SEQUENCENUMBER", "CID_PKCS9_AT_SEQUENCENUMBER", "1.2.840.113549.1.9.25.4", nullptr},
    {276, "CID_MD4", "CID_MD4", nullptr, nullptr},
    {277, "CID_HMAC_MD4", "CID_HMAC_MD4", nullptr, nullptr},
    {278, "CID_CMAC_AES", "CID_CMAC_AES", nullptr, nullptr},
    {279, "CID_CMAC_TDES", "CID_CMAC_TDES", nullptr, nullptr},
    {280, "CID_RNG_HW", "CID_RNG_HW", nullptr, nullptr},
    {281, "CID_RNG_SW", "CID_RNG_SW", nullptr, nullptr},
    {282, "CID_XCBC_AES", "CID_XCBC_AES", nullptr, nullptr},
    {283, "cid-rc2-ecb", "CID-RC2-ECB", nullptr, nullptr},
    {284, "cid-rc2-cbc", "CID-RC2-CBC", nullptr, nullptr},
    {285, "cid-rc2-ofb", "CID-RC2-OFB", nullptr, nullptr},
    {286, "cid-rc2-cfb", "CID-RC2-CFB", nullptr, nullptr},
    {287, "CID_MD5_SHA1", "CID_MD5_SHA1", nullptr, nullptr},
    {288, "CID_SECP384R1", "CID_SECP384R1", "1.3.132.0.34", "secp384r1"},
    {289, "CID_SECP521R1", "CID_SECP521R1", "1.3.132.0.35", "secp521r1"},
    {290, "CID_SM3", "CID_SM3", nullptr, nullptr},
    {291, "CID_HMAC_SM3", "CID_HMAC_SM3", nullptr, nullptr},
    {292, "CID_SM2DSAWITHSM3", "CID_SM2DSAWITHSM3", nullptr, nullptr},
    {293, "CID_SM2DSAWITHSHA1", "CID_SM2DSAWITHSHA1", nullptr, nullptr},
    {294, "CID_SM2DSAWITHSHA256", "CID_SM2DSAWITHSHA256", nullptr, nullptr},
    {295, "CID_SM2PRIME256", "CID_SM2PRIME256", "1.2.156.10197.1.301", "SM2"},
    {296, "CID_SM2DSA", "CID_SM2DSA", nullptr, nullptr},
    {297, "CID_SM2KEP", "CID_SM2KEP", nullptr, nullptr},
    {298, "CID_SM2PKEA", "CID_SM2PKEA", nullptr, nullptr},
};

// DER content octets of a dotted OID, as OpenSSL encodes it.
Bytes opensslOctets(const char *text, int noName) {
    ASN1_OBJECT *obj = OBJ_txt2obj(text, noName);
    if (obj == nullptr) return {};
    unsigned char *der = nullptr;
    int len = i2d_ASN1_OBJECT(obj, &der);
    ASN1_OBJECT_free(obj);
    Bytes out;
    // A short tag-and-length header: 06 nn (every row is shorter than 128).
    if (len > 2 && der[0] == 0x06 && der[1] == len - 2) out.assign(der + 2, der + len);
    OPENSSL_free(der);
    return out;
}

Bytes rowOctets(const SEC_OidEntry_S *e) { return Bytes(e->oid, e->oid + e->oidLength); }

TEST(SecOid, EveryRowMatchesOpenSsl) {
    ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), static_cast<size_t>(CID_COUNT));
    int withOid = 0;
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.cid);
        ASSERT_EQ(r.cid, static_cast<CID>(&r - kRows));
        const SEC_OidEntry_S *e = SEC_getOidEntry(r.cid);
        if (r.dotted == nullptr) {
            EXPECT_EQ(nullptr, e);
            continue;
        }
        withOid++;
        ASSERT_NE(nullptr, e);
        EXPECT_STREQ(r.shortName, e->shortName);
        EXPECT_STREQ(r.longName, e->longName);
        Bytes ref = opensslOctets(r.dotted, 1);
        ASSERT_FALSE(ref.empty()) << r.dotted;
        EXPECT_EQ(toHex(ref), toHex(rowOctets(e))) << r.dotted;
        if (r.opensslName != nullptr) {
            EXPECT_EQ(toHex(ref), toHex(opensslOctets(r.opensslName, 0))) << r.opensslName;
        }
    }
    EXPECT_EQ(263, withOid);
}

TEST(SecOid, OctetsMapBackToTheLowestCid) {
    std::map<std::string, CID> firstByOid;
    for (const Row &r : kRows) {
        const SEC_OidEntry_S *e = SEC_getOidEntry(r.cid);
        if (e == nullptr) continue;
        firstByOid.emplace(toHex(rowOctets(e)), r.cid);
        SEC_OidOcts_S oid{e->oidLength, e->oid};
        EXPECT_EQ(firstByOid[toHex(rowOctets(e))], SEC_oidToCid(&oid)) << r.cid;
    }
    // Only rows 36 and 39 share an OID.
    EXPECT_EQ(262u, firstByOid.size());
}

TEST(SecOid, NamesMapToTheLowestCid) {
    std::map<std::string, CID> firstByName;
    for (const Row &r : kRows)
        if (r.cid != 0) firstByName.emplace(r.longName, r.cid);
    for (const auto &[name, cid] : firstByName) EXPECT_EQ(cid, SEC_nameToCid(name.c_str())) << name;
}

TEST(SecOid, NameLookups) {
    struct Case {
        const char *name;
        CID cid;
    } cases[] = {
        {"DES-EDE3-CBC", 15}, {"AES-256-CBC", 27}, {"des-ede3-cbc", 0}, {"CID_UNKNOWN", 0},
        {"ID-ECPUBLICKEY", 36}, {"SCB2-128-ECB", 6}, {"SCB2-128-CBC", 7}, {"DES-CBC", 3},
        {"AES-128-CBC", 19}, {"", 0}, {"DES-EDE3-CB", 0}, {"DES-EDE3-CBC ", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.cid, SEC_nameToCid(c.name)) << c.name;
    EXPECT_EQ(0u, SEC_nameToCid(nullptr));
}

TEST(SecOid, OidLookups) {
    struct Case {
        const char *octets;
        CID cid;
    } cases[] = {
        {"2A 86 48 CE 3D 02 01", 36},
        {"2A 86 48 86 F7 0D 01 01 01", 34},
        {"2A 86 48 86 F7 0D 03 07", 15},
        {"2B 0E 03 02 1A", 41},
        // 2.16.840.1.101.3.4.1: a prefix of the AES OIDs, not a row itself.
        {"60 86 48 01 65 03 04 01", 0},
        // rsaEncryption with one more arc.
        {"2A 86 48 86 F7 0D 01 01 01 01", 0},
        {"2A 86 48 86 F7 0D 01 01 7F", 0},
        {"2B 06 01 04 01 82 37", 0},
    };
    for (const Case &c : cases) {
        Bytes b = hex(c.octets);
        SEC_OidOcts_S oid{static_cast<uint32_t>(b.size()), b.data()};
        EXPECT_EQ(c.cid, SEC_oidToCid(&oid)) << c.octets;
    }
    EXPECT_EQ(0u, SEC_oidToCid(nullptr));
    SEC_OidOcts_S noData{5, nullptr};
    EXPECT_EQ(0u, SEC_oidToCid(&noData));
    uint8_t one = 0;
    SEC_OidOcts_S empty{0, &one};
    EXPECT_EQ(0u, SEC_oidToCid(&empty));
}

TEST(SecOid, EntryLookups) {
    const SEC_OidEntry_S *e = SEC_getOidEntry(CID_DES_EDE3_CBC);
    ASSERT_NE(nullptr, e);
    EXPECT_STREQ("DES-EDE3-CBC", e->longName);
    EXPECT_STREQ("des-ede3-cbc", e->shortName);
    EXPECT_EQ(nullptr, SEC_getOidEntry(CID_DES_EDE3_ECB));
    EXPECT_EQ(nullptr, SEC_getOidEntry(CID_UNKNOWN));
    EXPECT_EQ(nullptr, SEC_getOidEntry(299));
    EXPECT_EQ(nullptr, SEC_getOidEntry(0xFFFFFFFF));
    EXPECT_NE(nullptr, SEC_getOidEntry(CID_SM2PRIME256));
    EXPECT_EQ(nullptr, SEC_getOidEntry(CID_SM2PKEA));
}

} // namespace

// The in-memory PKCS#7 ContentInfo: conversion to and from its wire form,
// release, and duplication of the five structured content types.
#ifndef TAVU_CRYPTO_PKI_PKCS7_1_H
#define TAVU_CRYPTO_PKI_PKCS7_1_H

#include "crypto/pki/pkcs7_asn.h"

// A new wire record with the identifier of the content type and a copy of
// the content (a null record gives data without content), or null: a CID
// without identifier, a type outside 263 to 268, or a content that cannot
// be copied (also an absent one).
SEC_WireContentInfo_S *SEC_contentInfoToWire(const SEC_ContentInfo_S *info);
// A new ContentInfo record with the CID of the identifier and a copy of the
// content, or null (also for an absent content or a type outside 263 to
// 268).
SEC_ContentInfo_S *SEC_contentInfoFromWire(const SEC_WireContentInfo_S *wire);
// Releases the content (data is wiped first) and the spare buffers and
// frees the record; null does nothing. The content of a record of another
// type is left alone.
void SEC_freeContentInfo(SEC_ContentInfo_S *info);
// The same release without freeing the record itself.
void SEC_releaseContentInfo(SEC_ContentInfo_S *info);

// Copies through the encoding, or null.
SEC_SignedData_S *SEC_dupSignedData(const SEC_SignedData_S *data);
SEC_EnvelopedData_S *SEC_dupEnvelopedData(const SEC_EnvelopedData_S *data);
SEC_SignedEnvData_S *SEC_dupSignedEnvData(const SEC_SignedEnvData_S *data);
SEC_DigestedData_S *SEC_dupDigestedData(const SEC_DigestedData_S *data);
SEC_EncryptedData_S *SEC_dupEncryptedData(const SEC_EncryptedData_S *data);

#endif

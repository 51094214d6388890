// The in-memory ContentInfo: CID-named content types, conversion to and from
// the wire record (which names them by OBJECT IDENTIFIER), release and
// duplication.
#include "crypto/pki/pkcs7_1.h"

#include "crypto/asn1/asn_common.h"
#include "crypto/common/sec_oid.h"
#include "tavu_sftposal.h"

namespace {

// Converts between the in-memory ContentInfo, whose type is a CID, and the wire record, whose type
// is identifier bytes. The content is copied in both directions, so the two records are released
// independently. Structured contents are copied through dupAs and their descriptor, plain data
// through AsnOctsDup. The release looks the descriptor up again from contentType, so that field
// must go on naming the real type of content until the record is released.
const char kSrc[] = "pkcs7-1";
constexpr SEC_ErrCode kDataCopyFailed = 0x7301000e;
constexpr SEC_ErrCode kInvalidOid = 0x73010033;

// The descriptor of a structured content type (264 to 268), or null.
const AsnTypeDesc *structuredDesc(uint32_t type) {
    switch (type) {
    case CID_PKCS7_SIGNEDDATA:
        return &SEC_SignedDataDesc;
    case CID_PKCS7_ENVELOPEDDATA:
        return &SEC_EnvelopedDataDesc;
    case CID_PKCS7_SIGNED_ENVELOPEDDATA:
        return &SEC_SignedEnvDataDesc;
    case CID_PKCS7_DIGESTEDDATA:
        return &SEC_DigestedDataDesc;
    case CID_PKCS7_ENCRYPTEDDATA:
        return &SEC_EncryptedDataDesc;
    // Plain data ends up here too, but SEC_releaseContentInfo handles it before calling, so null
    // tells it to leave the content untouched.
    default:
        return nullptr;
    }
}

// Relies on the six CIDs being consecutive: 263 and 268 pass, 262 and 269 do not. A further type
// also needs a case in dupContent, one in structuredDesc and a row in kContentRows.
bool knownType(uint32_t type) { return type >= CID_PKCS7_SIMPLEDATA && type <= CID_PKCS7_ENCRYPTEDDATA; }

// A copy of a content of a known type, or null (also for no content).
void *dupContent(uint32_t type, const void *content) {
    if (content == nullptr) return nullptr;
    // The casts follow type without looking at the record behind content, so the two must agree.
    switch (type) {
    case CID_PKCS7_SIMPLEDATA:
        return AsnOctsDup(static_cast<const AsnOcts *>(content));
    case CID_PKCS7_SIGNEDDATA:
        return SEC_dupSignedData(static_cast<const SEC_SignedData_S *>(content));
    case CID_PKCS7_ENVELOPEDDATA:
        return SEC_dupEnvelopedData(static_cast<const SEC_EnvelopedData_S *>(content));
    case CID_PKCS7_SIGNED_ENVELOPEDDATA:
        return SEC_dupSignedEnvData(static_cast<const SEC_SignedEnvData_S *>(content));
    case CID_PKCS7_DIGESTEDDATA:
        return SEC_dupDigestedData(static_cast<const SEC_DigestedData_S *>(content));
    case CID_PKCS7_ENCRYPTEDDATA:
        return SEC_dupEncryptedData(static_cast<const SEC_EncryptedData_S *>(content));
    default:
        return nullptr;
    }
}

// The descriptor walk releases what the members hold, then the record's own block goes. It also
// runs on half-filled records, so unset members have to be zero.
void freeWire(SEC_WireContentInfo_S *wire) {
    SEC_asnFree(wire, &SEC_WireContentInfoDesc, 0);
    AsnWipeFree(wire, sizeof *wire);
}

// Takes the addresses of the caller's fields so that both end up cleared and a second call finds
// nothing to free. A buffer with length 0 is freed without a wipe.
void wipeFreeBytes(uint8_t **bytes, uint32_t *len) {
    if (*bytes != nullptr) {
        if (*len != 0) SEC_cleanse(*bytes, *len);
        tavu_sftp_free(*bytes);
    }
    *bytes = nullptr;
    *len = 0;
}

// T and desc must describe the same type: the copy comes back untyped, so a wrong pair still
// compiles. A record that cannot be encoded cannot be copied either.
template <class T> T *dupAs(const T *data, const AsnTypeDesc *desc) {
    return static_cast<T *>(SEC_asnDup(const_cast<T *>(data), desc, 0));
}

} // namespace

SEC_WireContentInfo_S *SEC_contentInfoToWire(const SEC_ContentInfo_S *info) {
    auto *wire = static_cast<SEC_WireContentInfo_S *>(AsnAlloc(sizeof(SEC_WireContentInfo_S)));
    if (wire == nullptr) return nullptr;
    // A null info selects the data identifier and skips the copy below. That is the one way to get
    // a wire record without content, since a non-null info with null content fails.
    uint32_t type = info != nullptr ? info->contentType : static_cast<uint32_t>(CID_PKCS7_SIMPLEDATA);
    SEC_ErrCode rc = SEC_SUCCESS;
    const SEC_OidEntry_S *entry = SEC_getOidEntry(type);
    if (entry == nullptr || entry->oidLength == 0) {
        rc = SEC_ERR_INVALID_CID;
    } else {
        // A borrowed view of the table's bytes, used as the source of the copy and not released.
        AsnOcts oid{entry->oidLength, const_cast<uint8_t *>(entry->oid)};
        rc = AsnOctsCopy(&wire->contentType, &oid);
    }
    if (rc == SEC_SUCCESS && info != nullptr) {
        // Having an identifier is not enough: the CID table also serves other objects, such as
        // attribute types.
        if (!knownType(type)) {
            rc = SEC_ERR_INVALID_ARG;
        } else {
            wire->content = dupContent(type, info->content);
            if (wire->content == nullptr) rc = kDataCopyFailed;
        }
    }
    if (rc != SEC_SUCCESS) {
        freeWire(wire);
        SEC_logErrorCode(kSrc, __LINE__, rc);
        return nullptr;
    }
    return wire;
}

SEC_ContentInfo_S *SEC_contentInfoFromWire(const SEC_WireContentInfo_S *wire) {
    if (wire == nullptr) return nullptr;
    auto *info = static_cast<SEC_ContentInfo_S *>(AsnAlloc(sizeof(SEC_ContentInfo_S)));
    if (info == nullptr) return nullptr;
    SEC_OidOcts_S oid{wire->contentType.octetLen, wire->contentType.octs};
    uint32_t type = SEC_oidToCid(&oid);
    // Zero means that the identifier maps to no CID, which is logged. A CID outside the six
    // content types returns null below without a log entry.
    if (type == 0) {
        SEC_logErrorCode(kSrc, __LINE__, kInvalidOid);
        AsnFree(info);
        return nullptr;
    }
    if (!knownType(type)) {
        AsnFree(info);
        return nullptr;
    }
    info->contentType = type;
    info->content = dupContent(type, wire->content);
    if (info->content == nullptr) {
        // The release also reads the spare fields, which nothing has set by now, so this path
        // depends on AsnAlloc returning zeroed memory.
        SEC_freeContentInfo(info);
        return nullptr;
    }
    return info;
}

void SEC_releaseContentInfo(SEC_ContentInfo_S *info) {
    if (info == nullptr) return;
    if (info->contentType == CID_PKCS7_SIMPLEDATA) {
        auto *data = static_cast<AsnOcts *>(info->content);
        if (data != nullptr) {
            // The bytes go first, then the AsnOcts that pointed at them.
            AsnOctsWipeFree(data);
            AsnFree(data);
        }
        info->content = nullptr;
    } else if (const AsnTypeDesc *desc = structuredDesc(info->contentType)) {
        if (info->content != nullptr) {
            SEC_asnFree(info->content, desc, 0);
            AsnWipeFree(info->content, desc->size);
        }
        // Cleared so that a second release of the same record skips the content.
        info->content = nullptr;
    }
    wipeFreeBytes(&info->spare1, &info->spare1Len);
    wipeFreeBytes(&info->spare2, &info->spare2Len);
}

void SEC_freeContentInfo(SEC_ContentInfo_S *info) {
    if (info == nullptr) return;
    SEC_releaseContentInfo(info);
    AsnFree(info);
}

SEC_SignedData_S *SEC_dupSignedData(const SEC_SignedData_S *data) { return dupAs(data, &SEC_SignedDataDesc); }
SEC_EnvelopedData_S *SEC_dupEnvelopedData(const SEC_EnvelopedData_S *data) {
    return dupAs(data, &SEC_EnvelopedDataDesc);
}
SEC_SignedEnvData_S *SEC_dupSignedEnvData(const SEC_SignedEnvData_S *data) {
    return dupAs(data, &SEC_SignedEnvDataDesc);
}
SEC_DigestedData_S *SEC_dupDigestedData(const SEC_DigestedData_S *data) { return dupAs(data, &SEC_DigestedDataDesc); }
SEC_EncryptedData_S *SEC_dupEncryptedData(const SEC_EncryptedData_S *data) {
    return dupAs(data, &SEC_EncryptedDataDesc);
}

// Fixed English texts of the library's result codes (modules 1 and 2).
#include "crypto/common/sec_common.h"

namespace {

// Index 0 of each module is the empty text.
const char *const kGeneralTexts[] = {
    "",
    "Add recipient failed", // 1
    "Add signer failed", // 2
    "Attribute not available", // 3
    "Buffer copy failed", // 4
    "Certificate not available", // 5
    "CID mismatch", // 6
    "Convert failed", // 7
    "Create digest failed", // 8
    "Enveloped data creation failed", // 9
    "Request creation failed", // 10
    "Signed data creation failed", // 11
    "Signer info creation failed", // 12
    "Simple data creation failed", // 13
    "Data copy failed", // 14
    "Invalid data", // 15
    "Decode Base64 failed", // 16
    "Decode failed", // 17
    "Decrypt failed", // 18
    "Digest verify failed", // 19
    "Duplicate extension", // 20
    "Dulicate data in list", // 21
    "Encode Base64 failed", // 22
    "Encode failed", // 23
    "Encrypt failed", // 24
    "Excess nodes in list", // 25
    "Extension not available", // 26
    "File open failed", // 27
    "File read failed", // 28
    "File write failed", // 29
    "Get OID failed", // 30
    "Hashing failed", // 31
    "Invalid algorithm identifier", // 32
    "Invalid argument", // 33
    "Invalid attribute", // 34
    "Invalid Base64", // 35
    "Invalid CID", // 36
    "Invalid data length", // 37
    "Invalid date/time", // 38
    "Invalid extension", // 39
    "Invalid file size", // 40
    "Invalid issuer name", // 41
    "Invalid IV", // 42
    "Invalid IV length", // 43
    "Invalid key length", // 44
    "Invalid list", // 45
    "Invalid list current pointer", // 46
    "Invalid index", // 47
    "Invalid position", // 48
    "Invalid mac", // 49
    "Invalid mode", // 50
    "Invalid OID", // 51
    "Invalid printable string", // 52
    "Invalis salt length", // 53
    "Invalid serial number", // 54
    "Invalid version", // 55
    "Issuer name and serial number mismatch", // 56
    "Key derivation failed", // 57
    "Key generaton failed", // 58
    "Public key mismatch", // 59
    "Asymmetric key pair mismatch", // 60
    "List operation failed", // 61
    "Name mismatch", // 62
    "Subject name not available", // 63
    "Nonce mismatch", // 64
    "OID mismatch", // 65
    "Open enveloped data failed", // 66
    "Random generation failed", // 67
    "Request Response mismatch", // 68
    "Sign verify failed", // 69
    "Signing failed", // 70
    "String mismatch", // 71
    "Memory allocation failed", // 72
    "Null pointer encountered", // 73
    "Verify Failed", // 74
    "Permission denied", // 75
    "No such file or directory", // 76
    "Device Not present", // 77
    "HW do not support this operation", // 78
};

// Texts of module 2, whose index is the low half of the code: 0x73020008 has index 8 and gives
// "Invalid padding in data". The position is the only link between a code and its text, so a new
// text goes at the end; one put in the middle would shift the meaning of the codes behind it.
const char *const kPkeyTexts[] = {
    "",
    "Invalid PKEY", // 1
    "Undefined key operation", // 2
    "Undefined Padding Mode", // 3
    "Invalid context", // 4
    "Invalid PKEY type", // 5
    "Large data Size", // 6
    "Small data Size", // 7
    "Invalid padding in data", // 8
    "Elliptic Curve Field undefined", // 9
    "Inavlid public key exponent length", // 10
    "Inavlid public key modulus length", // 11
    "Key type is not RSA", // 12
    "SEC_PKEY_S structure does not have the key pointer", // 13
    "Input data size is larger than key size or data is larger than key modulus", // 14
};

// Taken from the array itself, so the bound used in SEC_lookupErrorText follows the table when
// texts are added.
constexpr uint32_t kGeneralCount = sizeof(kGeneralTexts) / sizeof(kGeneralTexts[0]);
constexpr uint32_t kPkeyCount = sizeof(kPkeyTexts) / sizeof(kPkeyTexts[0]);
// Stops the build when a text is added or lost without a matching change here. It also catches a
// forgotten comma, which would join two neighbouring strings into one and lower the count. Two
// texts in swapped places are not noticed.
static_assert(kGeneralCount == 79 && kPkeyCount == 15, "module 1 has texts 0-78, module 2 texts 0-14");

// Top byte that a code must carry to have a text. SEC_SUCCESS is 0, so it fails this test and has
// none.
constexpr uint32_t kCodeTag = 0x73;
// Modules 3 to 14 would go to a text hook; none is ever installed.
constexpr uint32_t kLastHookedModule = 14;

// The three helpers split a code: 0x73010048 gives tag 0x73, module 1 and index 0x48 = 72, "Memory
// allocation failed". No mask is needed here, since the shift leaves only the top 8 of the 32
// bits.
uint32_t codeTag(SEC_ErrCode code) { return code >> 24; }
// The mask removes the tag, which the shift by 16 leaves above the module byte.
uint32_t codeModule(SEC_ErrCode code) { return (code >> 16) & 0xFF; }
uint32_t codeIndex(SEC_ErrCode code) { return code & 0xFFFF; }

} // namespace

// Works in the order tag, module, index, so a foreign number never reaches a table. The result
// points to a constant string that the caller must not free.
const char *SEC_lookupErrorText(SEC_ErrCode code) {
    if (codeTag(code) != kCodeTag) return nullptr;
    uint32_t index = codeIndex(code);
    switch (codeModule(code)) {
    case 1:
        // The index can be as high as 0xFFFF, so it is checked before the array is read: 78 is the
        // last text of module 1, and 79 gives null.
        return index < kGeneralCount ? kGeneralTexts[index] : nullptr;
    case 2:
        // Each module has its own bound: index 15 is "Invalid data" in module 1 but already past
        // the end here.
        return index < kPkeyCount ? kPkeyTexts[index] : nullptr;
    default:
        return nullptr;
    }
}

// Narrows the code before the table look-up. SEC_ERR_BASE64_NO_DATA, 0x730a0003, is module 10: it
// passes the first test, is above 2 and ends as null, which is why SEC_logErrorCode stays silent
// for it.
const char *SEC_getErrorText(SEC_ErrCode code) {
    if (codeTag(code) != kCodeTag || codeModule(code) > kLastHookedModule) return nullptr;
    // Module 0 also takes this way and gets null from the default case of the look-up.
    if (codeModule(code) <= 2) return SEC_lookupErrorText(code);
    return nullptr;
}

int SEC_logErrorCode(const char *file, int line, SEC_ErrCode code) {
    const char *text = SEC_getErrorText(code);
    // Returning before the write means that a code without a text does not touch the lock taken in
    // SEC_logWrite.
    if (text == nullptr) return 0;
    // The text is passed as an argument to "%s" and not as the format itself, so a percent sign in
    // a text could not be read as a conversion.
    return SEC_logWrite(SEC_LOG_ERROR, file, line, "%s", text);
}

// Character and time strings: octet-like types, five of them validated before
// encoding and after decoding.
#include "crypto/asn1/asn_prim.h"

namespace {
// Checks the contents of five string types and defines the descriptors of ten character and time
// string types. AsnCharStringValid chooses the check by universal tag number: UTF-8 is walked
// sequence by sequence, the others byte by byte through allBytes. A failed check reports a message
// and returns false. The descriptors share AsnOctsFuncs and the AsnOcts record and differ only in
// tag number.
bool validUtf8(const uint8_t *p, uint32_t len) {
    // Lead-byte table (mask, value, continuation bytes); overlong forms are
    // not checked.
    static const struct {
        uint8_t mask, value, cont;
    } kLead[] = {{0x80, 0x00, 0}, {0xE0, 0xC0, 1}, {0xF0, 0xE0, 2}, {0xF8, 0xF0, 3}, {0xFC, 0xF8, 4}, {0xFE, 0xFC, 5}};
    uint32_t i = 0;
    while (i < len) {
        // Stays -1 if no row matches, which happens for a stray continuation byte (0x80 to 0xBF)
        // and for 0xFE and 0xFF.
        int cont = -1;
        for (const auto &row : kLead) {
            if ((p[i] & row.mask) == row.value) {
                cont = row.cont;
                break;
            }
        }
        // Bounds the reads below: E2 82 alone needs two continuation bytes but has one left, so it
        // fails before p[i + 2] is touched.
        if (cont < 0 || len - i - 1 < static_cast<uint32_t>(cont)) return false;
        for (int k = 1; k <= cont; k++)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        // Steps over the whole sequence, so E2 82 AC moves i from 0 to 3.
        i += 1 + static_cast<uint32_t>(cont);
    }
    return true;
}

// Characters such as '*', '@', '&' and '_' are outside this set and make the string invalid.
bool printableChar(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case ' ': case '\'': case '(': case ')': case '+': case ',': case '-': case '.': case '/': case ':': case '=': case '?':
        return true;
    default:
        return false;
    }
}

template <class Pred> bool allBytes(const uint8_t *p, uint32_t len, Pred ok) {
    for (uint32_t i = 0; i < len; i++)
        if (!ok(p[i])) return false;
    return true;
}
} // namespace

bool AsnCharStringValid(uint8_t tag, const uint8_t *p, uint32_t len) {
    // Tested before the pointer, so an empty string is valid for every tag even when p is null.
    if (len == 0) return true;
    if (p == nullptr) return false;
    const char *text = nullptr;
    bool ok = true;
    switch (tag) {
    case ASN_UTF8STRING_TAG:
        ok = validUtf8(p, len);
        text = "BEncUTF8StringContent: ERROR - Invalid UTF-8 Encoding\n";
        break;
    case ASN_NUMERICSTRING_TAG:
        // Signs and decimal points are refused: "12 34" passes, "-1" does not.
        ok = allBytes(p, len, [](uint8_t c) { return (c >= '0' && c <= '9') || c == ' '; });
        text = "BEncNumericStringContent: ERROR - Format Error\n";
        break;
    case ASN_PRINTABLESTRING_TAG:
        ok = allBytes(p, len, printableChar);
        text = "BEncPrintableStringContent: ERROR - Format Error\n";
        break;
    case ASN_IA5STRING_TAG:
        ok = allBytes(p, len, [](uint8_t c) { return c < 128; });
        text = "BEncIA5StringContent: ERROR - Invalid IA5String\n";
        break;
    case ASN_VISIBLESTRING_TAG:
        ok = allBytes(p, len, [](uint8_t c) { return c <= 126 && c != 27; });
        text = "BEncVisibleStringContent: ERROR - Format Error\n";
        break;
    // Tags without a check, the two time types among them, are accepted whatever their bytes.
    // Returning here also means text is set whenever the message below is used.
    default:
        return true;
    }
    if (!ok) AsnMessage(text);
    return ok;
}

// A const at namespace scope is local to its source file unless an extern declaration came before
// it, so a new string type needs one in a header to be usable elsewhere.
#define ASN_STRING_DESC(name, tagNumber) \
    const AsnTypeDesc name = {nullptr, &AsnOctsFuncs, ASN_UNIV, ASN_PRIM, (tagNumber), 0, sizeof(AsnOcts), nullptr}

ASN_STRING_DESC(AsnUTF8StringDesc, ASN_UTF8STRING_TAG);
ASN_STRING_DESC(AsnNumericStringDesc, ASN_NUMERICSTRING_TAG);
ASN_STRING_DESC(AsnPrintableStringDesc, ASN_PRINTABLESTRING_TAG);
ASN_STRING_DESC(AsnTeletexStringDesc, ASN_TELETEXSTRING_TAG);
ASN_STRING_DESC(AsnIA5StringDesc, ASN_IA5STRING_TAG);
ASN_STRING_DESC(AsnUTCTimeDesc, ASN_UTCTIME_TAG);
ASN_STRING_DESC(AsnGeneralizedTimeDesc, ASN_GENERALIZEDTIME_TAG);
ASN_STRING_DESC(AsnVisibleStringDesc, ASN_VISIBLESTRING_TAG);
ASN_STRING_DESC(AsnUniversalStringDesc, ASN_UNIVERSALSTRING_TAG);
ASN_STRING_DESC(AsnBMPStringDesc, ASN_BMPSTRING_TAG);

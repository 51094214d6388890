// GeneralName, its OtherName, EDIPartyName and X.400 address alternatives,
// made by openssl's ASN.1 generator and read by libcrypto where it looks
// inside.
#include <gtest/gtest.h>

#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "crypto/pki/pki_test_objects.h"
#include "crypto/pki/x509_gname.h"

namespace {

using namespace pki_obj;
using tavu_test::toHex;
using Gn = Owned<SEC_GeneralName_S>;

// The tests hand the result to a Gn built with the same descriptor, so decoding, encoding and
// release work from one description of the type.
SEC_GeneralName_S *decode(const Bytes &der, uint32_t *used) {
    return static_cast<SEC_GeneralName_S *>(
        SEC_asnDecode(der.data(), static_cast<uint32_t>(der.size()), used, &SEC_GeneralNameDesc, 0));
}

Bytes encode(const SEC_GeneralName_S *gn) {
    uint32_t len = 0;
    uint8_t *der = SEC_asnEncode(const_cast<SEC_GeneralName_S *>(gn), &len, &SEC_GeneralNameDesc, 0);
    return take(der, len);
}

using LibGn = std::unique_ptr<GENERAL_NAME, decltype(&GENERAL_NAME_free)>;
// d2i moves the pointer it is given, so it gets a local copy. Input that libcrypto can't read
// gives an owner holding null, which callers check before looking at the type.
LibGn libcryptoName(const Bytes &der) {
    const unsigned char *p = der.data();
    return LibGn(d2i_GENERAL_NAME(nullptr, &p, static_cast<long>(der.size())), GENERAL_NAME_free);
}

// Sections shared by the cases below. The raw string begins with a line break, which closes the
// "asn1 = ..." line a case puts in front, and the generator follows just the sections that line
// leads to. For example, SEQUENCE:edi pulls in [edi] and leaves [edionly] unread.
const char kNameSections[] = R"(
[name]
rdn1 = SET:rdn1
rdn2 = SET:rdn2
[rdn1]
c = SEQUENCE:c
[c]
type = OID:countryName
value = PRINTABLESTRING:FI
[rdn2]
cn = SEQUENCE:cn
[cn]
type = OID:commonName
value = UTF8:Directory
[on]
type = OID:1.3.6.1.5.5.7.8.3
value = EXPLICIT:0,SEQUENCE:pid
[pid]
id = UTF8:serial-42
assigner = OID:1.2.3.4
[edi]
assigner = EXPLICIT:0,PRINTABLESTRING:Assigner
party = EXPLICIT:1,UTF8:Party
[edionly]
party = EXPLICIT:1,BMPSTRING:P
)";

// Each case is built as DER, read by both libraries, compared by alternative, and encoded back to
// the same bytes. libcrypto goes first, so that a bad generator line is reported as such and not
// as a decoder failure.
TEST(GeneralNames, AlternativesDecodeToWhatLibcryptoReadsAndEncodeBack) {
    PKI_REQUIRE_OBJECTS();
    struct Case {
        const char *item;
        uint32_t index;
        int libType;
    };
    // directoryName is the one entry with an EXPLICIT outer tag: a Name is a CHOICE, and an
    // implicit tag would erase the tag that tells its alternatives apart. The others replace the
    // tag of the type they carry.
    const Case cases[] = {
        {"IMPLICIT:1,IA5STRING:someone@example.com", SEC_GN_RFC822, GEN_EMAIL},
        {"IMPLICIT:2,IA5STRING:host.example", SEC_GN_DNS, GEN_DNS},
        {"IMPLICIT:6,IA5STRING:https://example.com/x", SEC_GN_URI, GEN_URI},
        {"IMPLICIT:7,FORMAT:HEX,OCTETSTRING:7F000001", SEC_GN_IP, GEN_IPADD},
        {"IMPLICIT:8,OID:1.2.840.113549.1.9.1", SEC_GN_REGID, GEN_RID},
        {"EXPLICIT:4,SEQUENCE:name", SEC_GN_DIRNAME, GEN_DIRNAME},
        {"IMPLICIT:0,SEQUENCE:on", SEC_GN_OTHERNAME, GEN_OTHERNAME},
        {"IMPLICIT:5,SEQUENCE:edi", SEC_GN_EDIPARTY, GEN_EDIPARTY},
        {"IMPLICIT:5,SEQUENCE:edionly", SEC_GN_EDIPARTY, GEN_EDIPARTY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        const Bytes der = generated(std::string("asn1 = ") + c.item + kNameSections);
        ASSERT_FALSE(der.empty());
        LibGn ref = libcryptoName(der);
        ASSERT_NE(nullptr, ref.get());
        ASSERT_EQ(c.libType, ref->type);
        uint32_t used = 0;
        Gn gn(decode(der, &used), &SEC_GeneralNameDesc);
        ASSERT_NE(nullptr, gn.get());
        EXPECT_EQ(der.size(), used);
        // ASSERT, since the switch below picks the member by the expected index and would
        // otherwise read one that the decoder did not fill.
        ASSERT_EQ(c.index, gn->index);
        switch (c.index) {
        case SEC_GN_RFC822:
        case SEC_GN_DNS:
        case SEC_GN_URI:
            EXPECT_EQ(bytesOf(ref->d.ia5), octs(gn->octs));
            break;
        case SEC_GN_IP:
            EXPECT_EQ(bytesOf(ref->d.iPAddress), octs(gn->octs));
            break;
        case SEC_GN_REGID:
            EXPECT_EQ(oidOf(ref->d.registeredID), octs(gn->octs));
            break;
        case SEC_GN_DIRNAME:
            expectNameEq(gn->directoryName, ref->d.directoryName);
            break;
        case SEC_GN_OTHERNAME: {
            // value is an untyped pointer whose structure follows from typeId, so the identifier
            // is compared before the cast to SEC_PermanentId_S.
            EXPECT_EQ(oidOf(ref->d.otherName->type_id), octs(gn->otherName->typeId));
            const auto *pid = static_cast<const SEC_PermanentId_S *>(gn->otherName->value);
            ASSERT_NE(nullptr, pid);
            EXPECT_EQ("serial-42", text(pid->identifierValue));
            EXPECT_EQ("2a0304", toHex(octs(pid->assigner)));
            break;
        }
        case SEC_GN_EDIPARTY: {
            const SEC_EdiPartyName_S *edi = gn->ediPartyName;
            const ASN1_STRING *refParty = ref->d.ediPartyName->partyName;
            // Raw content is compared, with no text conversion: the BMPString P is the two bytes
            // 00 50 on both sides.
            EXPECT_EQ(bytesOf(refParty), octs(edi->partyName->value));
            EXPECT_EQ(ASN1_STRING_type(refParty) == V_ASN1_UTF8STRING ? SEC_DIRSTR_UTF8 : SEC_DIRSTR_BMP,
                      edi->partyName->index);
            if (ref->d.ediPartyName->nameAssigner == nullptr) {
                EXPECT_EQ(nullptr, edi->nameAssigner);
            } else {
                ASSERT_NE(nullptr, edi->nameAssigner);
                EXPECT_EQ(SEC_DIRSTR_PRINTABLE, edi->nameAssigner->index);
                EXPECT_EQ(bytesOf(ref->d.ediPartyName->nameAssigner), octs(edi->nameAssigner->value));
            }
            break;
        }
        default:
            break;
        }
        EXPECT_EQ(toHex(der), toHex(encode(gn.get())));
    }
}

// Each input is complete DER that breaks a rule of the type, so the refusal can't come from a bad
// length. used starts at 3 to show that a failed decode resets it to 0.
TEST(GeneralNames, OtherNamesOfOtherTypesAndMalformedAlternativesFail) {
    PKI_REQUIRE_OBJECTS();
    // In the rfc822Name case the implicit tag replaces the OCTET STRING tag, which lets the raw
    // bytes 41 C3 A9 stand where IA5 text belongs. C3 and A9 lie above 0x7F, the top of IA5.
    const char *refused[] = {
        // otherName of a type without a row (a UPN).
        "asn1 = IMPLICIT:0,SEQUENCE:upn\n[upn]\ntype = OID:1.3.6.1.4.1.311.20.2.3\nvalue = EXPLICIT:0,UTF8:u@x\n",
        // permanentIdentifier without its assigner: both fields are needed.
        ("asn1 = IMPLICIT:0,SEQUENCE:on\n[on]\ntype = OID:1.3.6.1.5.5.7.8.3\nvalue = EXPLICIT:0,SEQUENCE:pid\n"
         "[pid]\nid = UTF8:x\n"),
        // an rfc822Name that is no IA5 text.
        "asn1 = IMPLICIT:1,FORMAT:HEX,OCTETSTRING:41C3A9\n",
        // an identifier of no alternative.
        "asn1 = IMPLICIT:9,IA5STRING:x\n",
        // EDIPartyName without its party.
        "asn1 = IMPLICIT:5,SEQUENCE:edi\n[edi]\nassigner = EXPLICIT:0,UTF8:A\n",
    };
    for (const char *conf : refused) {
        SCOPED_TRACE(conf);
        const Bytes der = generated(conf);
        ASSERT_FALSE(der.empty());
        uint32_t used = 3;
        EXPECT_EQ(nullptr, decode(der, &used));
        EXPECT_EQ(0u, used);
    }
}

// An X.400 address with every built-in standard attribute, a domain-defined
// attribute and extension attributes of most types.
const char kOrAddress[] = R"(asn1 = IMPLICIT:3,SEQUENCE:ora
[ora]
std = SEQUENCE:std
dda = SEQUENCE:ddas
ext = SET:exts
[std]
country = EXPLICIT:1A,PRINTABLESTRING:FI
admin = EXPLICIT:2A,NUMERICSTRING:123
net = IMPLICIT:0,NUMERICSTRING:12345
term = IMPLICIT:1,PRINTABLESTRING:T1
priv = EXPLICIT:2,PRINTABLESTRING:Private
org = IMPLICIT:3,PRINTABLESTRING:Org
numuser = IMPLICIT:4,NUMERICSTRING:42
personal = IMPLICIT:5,SET:pn
ous = IMPLICIT:6,SEQUENCE:ous
[pn]
s = IMPLICIT:0,PRINTABLESTRING:Doe
g = IMPLICIT:1,PRINTABLESTRING:John
q = IMPLICIT:3,PRINTABLESTRING:Jr
[ous]
u1 = PRINTABLESTRING:Second
u2 = PRINTABLESTRING:First
[ddas]
d1 = SEQUENCE:dda
[dda]
t = PRINTABLESTRING:type
v = PRINTABLESTRING:value
[exts]
e1 = SEQUENCE:x1
e2 = SEQUENCE:x2
e4 = SEQUENCE:x4
e5 = SEQUENCE:x5
e8 = SEQUENCE:x8
e9 = SEQUENCE:x9
e10 = SEQUENCE:x10
e16 = SEQUENCE:x16
e22 = SEQUENCE:x22
e22b = SEQUENCE:x22b
e23 = SEQUENCE:x23
[x1]
t = IMPLICIT:0,INTEGER:1
v = EXPLICIT:1,PRINTABLESTRING:Common
[x2]
t = IMPLICIT:0,INTEGER:2
v = EXPLICIT:1,T61STRING:Teletex common
[x4]
t = IMPLICIT:0,INTEGER:4
v = EXPLICIT:1,SET:tpn
[tpn]
s = IMPLICIT:0,T61STRING:Roe
[x5]
t = IMPLICIT:0,INTEGER:5
v = EXPLICIT:1,SEQUENCE:tous
[tous]
u = T61STRING:Unit
[x8]
t = IMPLICIT:0,INTEGER:8
v = EXPLICIT:1,NUMERICSTRING:246
[x9]
t = IMPLICIT:0,INTEGER:9
v = EXPLICIT:1,PRINTABLESTRING:02150
[x10]
t = IMPLICIT:0,INTEGER:10
v = EXPLICIT:1,SET:pds
[pds]
p = PRINTABLESTRING:Office
t = T61STRING:Office T
[x16]
t = IMPLICIT:0,INTEGER:16
v = EXPLICIT:1,SET:upa
[upa]
lines = SEQUENCE:lines
[lines]
l1 = PRINTABLESTRING:Line 1
l2 = PRINTABLESTRING:Line 2
[x22]
t = IMPLICIT:0,INTEGER:22
v = EXPLICIT:1,SEQUENCE:e163
[e163]
n = IMPLICIT:0,NUMERICSTRING:358401234
s = IMPLICIT:1,NUMERICSTRING:7
[x22b]
t = IMPLICIT:0,INTEGER:22
v = EXPLICIT:1,IMPLICIT:0,SEQUENCE:psap
[psap]
t = EXPLICIT:2,FORMAT:HEX,OCTETSTRING:0102
n = EXPLICIT:3,SET:addrs
[addrs]
a1 = FORMAT:HEX,OCTETSTRING:AABB
[x23]
t = IMPLICIT:0,INTEGER:23
v = EXPLICIT:1,INTEGER:4
)";

// Returns the first attribute of the given type, or null. The attributes are a SET OF, which DER
// sorts by encoding, so their place in the list need not follow the configuration text. For type
// 22, which occurs twice, the test walks the list itself.
const SEC_ExtAttr_S *extAttr(const SEC_ORAddress_S *ora, int32_t type) {
    for (auto *a : items<SEC_ExtAttr_S>(ora->extensionAttributes))
        if (a->type == type) return a;
    return nullptr;
}

// libcrypto confirms just the outer type here; the decoded fields are compared with the values
// written in kOrAddress.
TEST(GeneralNames, X400AddressDecodesEveryAttributeAndEncodesBack) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = generated(kOrAddress);
    ASSERT_FALSE(der.empty());
    LibGn ref = libcryptoName(der);
    ASSERT_NE(nullptr, ref.get());
    EXPECT_EQ(GEN_X400, ref->type);
    uint32_t used = 0;
    Gn gn(decode(der, &used), &SEC_GeneralNameDesc);
    ASSERT_NE(nullptr, gn.get());
    EXPECT_EQ(der.size(), used);
    ASSERT_EQ(SEC_GN_X400, gn->index);
    const SEC_ORAddress_S *ora = gn->x400Address;
    const SEC_BuiltInStdAttrs_S *std = ora->standardAttributes;
    ASSERT_NE(nullptr, std);
    ASSERT_NE(nullptr, std->countryName);
    // For these two-way choices index 0 is a NumericString and 1 a PrintableString: FI gives 1,
    // the administration domain 123 gives 0.
    EXPECT_EQ(1u, std->countryName->index);
    EXPECT_EQ("FI", text(std->countryName->value));
    EXPECT_EQ(0u, std->administrationDomainName->index);
    EXPECT_EQ("123", text(std->administrationDomainName->value));
    EXPECT_EQ("12345", text(std->networkAddress));
    EXPECT_EQ("T1", text(std->terminalIdentifier));
    EXPECT_EQ(1u, std->privateDomainName->index);
    EXPECT_EQ("Private", text(std->privateDomainName->value));
    EXPECT_EQ("Org", text(std->organizationName));
    EXPECT_EQ("42", text(std->numericUserIdentifier));
    EXPECT_EQ("Doe", text(std->personalName->surname));
    EXPECT_EQ("John", text(std->personalName->givenName));
    // The [pn] section has tags 0, 1 and 3. The missing tag 2 leaves initials with null octs, and
    // Jr must still land in generationQualifier, so the fields have to be matched by tag and not
    // by position.
    EXPECT_EQ(nullptr, std->personalName->initials.octs);
    EXPECT_EQ("Jr", text(std->personalName->generationQualifier));
    auto ous = items<AsnOcts>(std->organizationalUnitNames);
    ASSERT_EQ(2u, ous.size());
    EXPECT_EQ("Second", text(*ous[0])); // a SEQUENCE OF keeps its order
    auto dda = items<SEC_DomainAttr_S>(ora->domainDefinedAttributes);
    ASSERT_EQ(1u, dda.size());
    EXPECT_EQ("type", text(dda[0]->type));
    EXPECT_EQ("value", text(dda[0]->value));

    ASSERT_EQ(11u, ora->extensionAttributes->count);
    // value is an untyped pointer and the type number decides what it points to, so a cast must
    // agree with the type asked for: a plain string for 1 and 2, a personal name for 4, a list for
    // 5.
    EXPECT_EQ("Common", text(*static_cast<const AsnOcts *>(extAttr(ora, 1)->value)));
    EXPECT_EQ("Teletex common", text(*static_cast<const AsnOcts *>(extAttr(ora, 2)->value)));
    EXPECT_EQ("Roe", text(static_cast<const SEC_PersonalName_S *>(extAttr(ora, 4)->value)->surname));
    auto tous = items<AsnOcts>(static_cast<const SEC_List_S *>(extAttr(ora, 5)->value));
    ASSERT_EQ(1u, tous.size());
    EXPECT_EQ("Unit", text(*tous[0]));
    EXPECT_EQ("246", text(static_cast<const SEC_NumOrPrint_S *>(extAttr(ora, 8)->value)->value));
    // Type 9 carries 02150 as a PrintableString, hence index 1 although the text is all digits:
    // the string's tag decides, not its content.
    EXPECT_EQ(1u, static_cast<const SEC_NumOrPrint_S *>(extAttr(ora, 9)->value)->index);
    const auto *pds = static_cast<const SEC_PdsParameter_S *>(extAttr(ora, 10)->value);
    EXPECT_EQ("Office", text(pds->printableString));
    EXPECT_EQ("Office T", text(pds->teletexString));
    const auto *upa = static_cast<const SEC_UnformattedPostal_S *>(extAttr(ora, 16)->value);
    EXPECT_EQ(2u, upa->printableAddress->count);
    EXPECT_EQ(nullptr, upa->teletexString.octs);
    EXPECT_EQ(4, *static_cast<const AsnInt *>(extAttr(ora, 23)->value));
    // Type 22 occurs in both of its forms, and their order depends on the sorted encoding, so the
    // loop counts each form instead of expecting it at a position. Index 0 is the number with its
    // subaddress, the other the psap form.
    int e163 = 0, psap = 0;
    for (auto *a : items<SEC_ExtAttr_S>(ora->extensionAttributes)) {
        if (a->type != 22) continue;
        const auto *net = static_cast<const SEC_ExtNetAddr_S *>(a->value);
        if (net->index == 0) {
            e163++;
            EXPECT_EQ("358401234", text(net->e1634Address->number));
            EXPECT_EQ("7", text(net->e1634Address->subAddress));
        } else {
            psap++;
            // [psap] has tags 2 and 3 alone, so pSelector stays null while tSelector is filled.
            EXPECT_EQ(nullptr, net->psapAddress->pSelector.octs);
            EXPECT_EQ("0102", toHex(octs(net->psapAddress->tSelector)));
            EXPECT_EQ(1u, net->psapAddress->nAddresses->count);
        }
    }
    EXPECT_EQ(1, e163);
    EXPECT_EQ(1, psap);

    EXPECT_EQ(toHex(der), toHex(encode(gn.get())));
}

TEST(GeneralNames, DamagedX400AddressesAreRefusedOrDecodeToWhatEncodes) {
    PKI_REQUIRE_OBJECTS();
    const Bytes der = generated(kOrAddress);
    ASSERT_FALSE(der.empty());
    // Runs over each proper prefix, so the cut falls in turn inside the nested headers and values,
    // often after some members have already been decoded.
    for (size_t n = 0; n < der.size(); n++) {
        uint32_t used = 2;
        EXPECT_EQ(nullptr, decode(Bytes(der.begin(), der.begin() + static_cast<long>(n)), &used)) << n;
        EXPECT_EQ(0u, used);
    }
    // The callback reports a refusal as false. For accepted input it hands back the encoding of
    // the decoded tree, so changed bytes must give either a refusal or something the encoder can
    // work on.
    expectDamagedBytesHandled(der, 0x400, 3000, [](const Bytes &in, Bytes *out) {
        uint32_t used = 0;
        Gn gn(decode(in, &used), &SEC_GeneralNameDesc);
        if (gn.get() == nullptr) return false;
        *out = encode(gn.get());
        return true;
    });
}

TEST(GeneralNames, ExtensionAttributesWithoutARowOrOfTheWrongTypeFail) {
    PKI_REQUIRE_OBJECTS();
    // Ends with the [x] header, so the text appended to it becomes the body of the single
    // extension attribute.
    const std::string head = "asn1 = IMPLICIT:3,SEQUENCE:ora\n[ora]\nstd = SEQUENCE:std\next = SET:exts\n[std]\n"
                             "country = EXPLICIT:1A,PRINTABLESTRING:FI\n[exts]\ne = SEQUENCE:x\n[x]\n";
    // An accepted attribute comes first: it shows that the head is good, so a refusal further down
    // is due to the appended lines.
    const Bytes ok = generated(head + "t = IMPLICIT:0,INTEGER:7\nv = EXPLICIT:1,PRINTABLESTRING:PDS\n");
    ASSERT_FALSE(ok.empty());
    uint32_t used = 0;
    {
        Gn gn(decode(ok, &used), &SEC_GeneralNameDesc);
        ASSERT_NE(nullptr, gn.get());
        EXPECT_EQ(toHex(ok), toHex(encode(gn.get())));
    }
    const char *refused[] = {
        // teletex-domain-defined-attributes (6) has no row.
        ("t = IMPLICIT:0,INTEGER:6\nv = EXPLICIT:1,SEQUENCE:tdda\n[tdda]\nd = SEQUENCE:d\n[d]\n"
         "a = T61STRING:type\nb = T61STRING:value\n"),
        // nor has a type past 23.
        "t = IMPLICIT:0,INTEGER:24\nv = EXPLICIT:1,PRINTABLESTRING:x\n",
        // common-name is a PrintableString.
        "t = IMPLICIT:0,INTEGER:1\nv = EXPLICIT:1,INTEGER:1\n",
        // the value belongs under [1].
        "t = IMPLICIT:0,INTEGER:1\nv = PRINTABLESTRING:x\n",
    };
    for (const char *attr : refused) {
        SCOPED_TRACE(attr);
        const Bytes der = generated(head + attr);
        ASSERT_FALSE(der.empty());
        used = 1;
        EXPECT_EQ(nullptr, decode(der, &used));
        EXPECT_EQ(0u, used);
    }
}

} // namespace

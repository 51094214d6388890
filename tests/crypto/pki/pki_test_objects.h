// PKI objects made by the openssl tool once per test program in a temporary
// folder: a CA and a leaf certificate, a version 1 certificate, a DSA
// certificate, requests, CRLs, PKCS#8 keys (plain and encrypted), public-key
// infos and PKCS#7 messages; with helpers that read them and compare the
// records with libcrypto's view of the same bytes.
#ifndef TAVU_TEST_PKI_TEST_OBJECTS_H
#define TAVU_TEST_PKI_TEST_OBJECTS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_template.h"
#include "crypto/common/sec_list.h"
#include "crypto/common/sec_oid.h"
#include "crypto/pki/pki_test_keys.h"
#include "crypto/pki/x509_name.h"
#include "support/test_support.h"
#include "tavu_sftposal.h"

namespace pki_obj {

using tavu_test::Bytes;

inline const char kMessage[] = "hello message\n";

// Makes the files on first use; empty when a tool failed.
inline const std::string &objDir() {
    static const std::string dir = [] {
        const std::string script = R"SH(openssl genrsa -out ca.key 2048
openssl req -new -x509 -key ca.key -sha256 -days 30 -out ca.pem \
  -subj "/C=FI/ST=Uusimaa/L=Espoo/O=Test Org/OU=Unit/CN=Test CA/emailAddress=ca@example.com"
openssl genrsa -out leaf.key 2048
openssl req -new -key leaf.key -subj "/CN=leaf/O=Org/DC=example/DC=com" -out leaf.csr
printf 'subjectAltName=DNS:leaf.example,email:x@example.com\nbasicConstraints=critical,CA:FALSE\n' > ext.cnf
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x80112233445566778899 -days 10 \
  -extfile ext.cnf -out leaf.pem
openssl x509 -req -in leaf.csr -signkey leaf.key -days 10 -out v1.pem
openssl dsaparam -genkey -out dsa.key 1024
openssl req -new -x509 -key dsa.key -sha1 -days 3 -subj "/CN=dsa" -out dsa.pem
openssl req -new -x509 -key leaf.key -days 3 -multivalue-rdn -subj "/O=b+CN=a/title=T" -out mv.pem
openssl req -new -x509 -key leaf.key -days 3 -subj "/street=Main St/CN=x" -out street.pem
for f in ca leaf v1 dsa mv street; do openssl x509 -in $f.pem -outform DER -out $f.cert.der; done
openssl req -in leaf.csr -outform DER -out leaf.csr.der
cat > req.cnf <<'X'
[req]
prompt = no
distinguished_name = dn
attributes = attrs
req_extensions = v3
[dn]
CN = req test
O = Org
[attrs]
challengePassword = secret123
[v3]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
X
openssl req -new -key leaf.key -config req.cnf -outform DER -out attrs.csr.der
cat > ca.cnf <<'X'
[ca]
default_ca = CA_default
[CA_default]
dir = .
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 7
certificate = ca.pem
private_key = ca.key
new_certs_dir = .
serial = serial
policy = pol
[pol]
commonName = supplied
[crl_ext]
authorityKeyIdentifier = keyid:always
X
sed -e 's/^crlnumber.*//' -e 's/^database.*/database = index1.txt/' ca.cnf > ca1.cnf
touch index.txt index1.txt
echo 01 > crlnumber
openssl ca -config ca.cnf -revoke leaf.pem -crl_reason keyCompromise -batch
openssl ca -config ca.cnf -revoke v1.pem -batch
openssl ca -config ca.cnf -gencrl -crlexts crl_ext -out crl.pem -batch
openssl ca -config ca1.cnf -gencrl -out crl1.pem -batch
for f in crl crl1; do openssl crl -in $f.pem -outform DER -out $f.der; done
openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.p8.der
openssl pkcs8 -topk8 -nocrypt -in dsa.key -outform DER -out dsa.p8.der
openssl pkcs8 -topk8 -in leaf.key -v2 aes-256-cbc -passout pass:pw -outform DER -out leaf.p8e.der
openssl pkcs8 -topk8 -in leaf.key -v1 PBE-SHA1-3DES -passout pass:pw -outform DER -out leaf.p8v1.der
openssl pkcs8 -topk8 -in leaf.key -v2 aes-128-cbc -passout pass:pw -out leaf.p8e.pem
openssl pkcs8 -topk8 -nocrypt -in leaf.key -out leaf.p8.pem
openssl pkey -in leaf.key -pubout -outform DER -out leaf.spki.der
openssl pkey -in leaf.key -pubout -out leaf.spki.pem
openssl pkey -in dsa.key -pubout -outform DER -out dsa.spki.der
openssl rsa -in leaf.key -traditional -outform DER -out leaf.rsa.der
openssl crl2pkcs7 -in crl.pem -certfile ca.pem -outform DER -out crls.p7.der
openssl crl2pkcs7 -in crl.pem -certfile ca.pem -out crls.p7.pem
openssl crl2pkcs7 -nocrl -certfile ca.pem -certfile leaf.pem -outform DER -out certs.p7.der
printf 'hello message\n' > msg.txt
openssl smime -sign -in msg.txt -signer leaf.pem -inkey leaf.key -nosmimecap -nodetach -binary \
  -outform DER -out signed.p7.der
openssl smime -sign -in msg.txt -signer leaf.pem -inkey leaf.key -binary -outform DER -out smimecap.p7.der
openssl smime -encrypt -aes256 -binary -in msg.txt -outform DER -out env.p7.der leaf.pem
openssl cms -digest_create -in msg.txt -outform DER -out digested.p7.der
openssl cms -EncryptedData_encrypt -aes128 -secretkey 00112233445566778899aabbccddeeff -in msg.txt \
  -outform DER -out encdata.p7.der
)SH";
        return pki_test::runInTempDir("tavu_pki_objects_", script);
    }();
    return dir;
}

inline std::string objText(const std::string &name) {
    std::string s;
    tavu_test::readFile(objDir() + "/" + name, &s);
    return s;
}

inline Bytes objDer(const std::string &name) {
    std::string s = objText(name);
    return Bytes(s.begin(), s.end());
}

// Takes an encoder's buffer, wiping and freeing it.
inline Bytes take(uint8_t *der, uint32_t len) {
    if (der == nullptr) return {};
    Bytes out(der, der + len);
    SEC_cleanse(der, len);
    tavu_sftp_free(der);
    return out;
}

// What an encoder of the PKI codecs writes for the record.
template <class T> Bytes encoded(uint8_t *(*encoder)(const T *, uint32_t *), const T *record) {
    uint32_t len = 0;
    uint8_t *der = encoder(record, &len);
    return take(der, len);
}

inline Bytes octs(const AsnOcts &o) { return o.octs == nullptr ? Bytes() : Bytes(o.octs, o.octs + o.octetLen); }
inline std::string text(const AsnOcts &o) { return o.octs == nullptr ? std::string() : std::string(o.octs, o.octs + o.octetLen); }
inline Bytes bits(const AsnBits &b) {
    return b.bits == nullptr ? Bytes() : Bytes(b.bits, b.bits + (b.bitLen + 7) / 8);
}
inline Bytes number(const SEC_BigInt_S &n) { return Bytes(n.value, n.value + n.length); }

// The content octets of a libcrypto object identifier.
inline Bytes oidOf(const ASN1_OBJECT *obj) {
    const unsigned char *p = OBJ_get0_data(obj);
    return Bytes(p, p + OBJ_length(obj));
}
inline Bytes oidOf(uint32_t cid) {
    const SEC_OidEntry_S *e = SEC_getOidEntry(cid);
    return e == nullptr ? Bytes() : Bytes(e->oid, e->oid + e->oidLength);
}
inline Bytes algOid(const X509_ALGOR *alg) {
    const ASN1_OBJECT *oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
    return oidOf(oid);
}
inline Bytes bytesOf(const ASN1_STRING *s) {
    const unsigned char *p = ASN1_STRING_get0_data(s);
    return Bytes(p, p + ASN1_STRING_length(s));
}

// The elements of a list, in list order.
template <class T> std::vector<T *> items(const SEC_List_S *list) {
    std::vector<T *> out;
    if (list == nullptr) return out;
    for (SEC_ListNode_S *n = list->first; n != nullptr; n = n->next) out.push_back(static_cast<T *>(n->data));
    return out;
}

// DER made by openssl's generator from an ASN1_generate_nconf text whose
// top item is "asn1"; empty when the tool refused it.
inline Bytes generated(const std::string &conf) {
    static int serial = 0;
    const std::string base = objDir() + "/gen" + std::to_string(++serial);
    {
        std::ofstream f(base + ".cnf");
        f << conf;
    }
    if (tavu_test::runCommand("openssl asn1parse -genconf '" + base + ".cnf' -noout -out '" + base +
                              ".der' >/dev/null 2>&1") != 0)
        return {};
    return objDer(base.substr(objDir().size() + 1) + ".der");
}

// The universal tag and text of a name attribute's value: the chosen
// string of a DirectoryString, or the one string type of its row.
inline int atvValue(const SEC_Atv_S *atv, Bytes *value) {
    SEC_OidOcts_S oid{atv->type.octetLen, atv->type.octs};
    switch (SEC_oidToCid(&oid)) {
    case CID_AT_SERIALNUMBER:
    case CID_AT_DNQUALIFIER:
    case CID_AT_COUNTRYNAME:
        *value = octs(*static_cast<const AsnOcts *>(atv->value));
        return V_ASN1_PRINTABLESTRING;
    case CID_DOMAINCOMPONENT:
    case CID_EMAILADDRESS:
        *value = octs(*static_cast<const AsnOcts *>(atv->value));
        return V_ASN1_IA5STRING;
    default: {
        static const int kTags[] = {V_ASN1_T61STRING, V_ASN1_PRINTABLESTRING, V_ASN1_UNIVERSALSTRING,
                                    V_ASN1_UTF8STRING, V_ASN1_BMPSTRING};
        const auto *dir = static_cast<const SEC_DirString_S *>(atv->value);
        *value = octs(dir->value);
        return dir->index < 5 ? kTags[dir->index] : -1;
    }
    }
}

// The name holds the relative names, attribute types, string types and
// texts libcrypto reads, in the same order.
inline void expectNameEq(const SEC_Name_S *ours, const X509_NAME *ref) {
    ASSERT_NE(nullptr, ours);
    EXPECT_EQ(0u, ours->index);
    int i = 0;
    int rdnIndex = 0;
    for (auto *rdn : items<SEC_List_S>(&ours->rdnSequence)) {
        for (auto *atv : items<SEC_Atv_S>(rdn)) {
            ASSERT_LT(i, X509_NAME_entry_count(ref));
            const X509_NAME_ENTRY *e = X509_NAME_get_entry(ref, i);
            EXPECT_EQ(rdnIndex, X509_NAME_ENTRY_set(e)) << "entry " << i;
            EXPECT_EQ(oidOf(X509_NAME_ENTRY_get_object(e)), octs(atv->type)) << "entry " << i;
            const ASN1_STRING *data = X509_NAME_ENTRY_get_data(e);
            Bytes value;
            EXPECT_EQ(ASN1_STRING_type(data), atvValue(atv, &value)) << "entry " << i;
            EXPECT_EQ(bytesOf(data), value) << "entry " << i;
            i++;
        }
        rdnIndex++;
    }
    EXPECT_EQ(X509_NAME_entry_count(ref), i);
}

inline void expectTimeEq(const SEC_Time_S *ours, const ASN1_TIME *ref) {
    ASSERT_NE(nullptr, ours);
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(ASN1_STRING_type(ref) == V_ASN1_UTCTIME ? 0u : 1u, ours->index);
    EXPECT_EQ(bytesOf(ref), octs(ours->value));
}

// The extensions hold libcrypto's identifiers, critical flags and values.
inline void expectExtensionsEq(const SEC_List_S *ours, const STACK_OF(X509_EXTENSION) *ref) {
    auto exts = items<SEC_Extension_S>(ours);
    ASSERT_EQ(static_cast<size_t>(sk_X509_EXTENSION_num(ref)), exts.size());
    for (size_t i = 0; i < exts.size(); i++) {
        X509_EXTENSION *e = sk_X509_EXTENSION_value(ref, static_cast<int>(i));
        EXPECT_EQ(oidOf(X509_EXTENSION_get_object(e)), octs(exts[i]->extnID)) << "extension " << i;
        ASSERT_NE(nullptr, exts[i]->critical) << "extension " << i;
        EXPECT_EQ(X509_EXTENSION_get_critical(e) != 0, *exts[i]->critical != 0) << "extension " << i;
        EXPECT_EQ(bytesOf(X509_EXTENSION_get_data(e)), octs(exts[i]->extnValue)) << "extension " << i;
    }
}

// The content octets of a DER element with a short or long length.
inline Bytes contentOf(const Bytes &der) {
    if (der.size() < 2) return {};
    size_t hdr = 2;
    if (der[1] & 0x80) hdr += der[1] & 0x7F;
    return Bytes(der.begin() + static_cast<long>(hdr), der.end());
}

// The content octets of a libcrypto INTEGER as DER writes them (one sign
// byte kept).
inline Bytes integerContent(const ASN1_INTEGER *v) {
    unsigned char *der = nullptr;
    int len = i2d_ASN1_INTEGER(v, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    return contentOf(out);
}

// Flips one byte at a time at random places. reencode(bytes, &out) decodes
// the bytes, writes the record's encoding to out (empty when it does not
// encode) and releases the record; false when the bytes are refused. Every
// damaged input must be refused or decode to a record whose encoding
// decodes and encodes to itself.
template <class Reencode> void expectDamagedBytesHandled(const Bytes &der, uint64_t seed, int rounds, Reencode reencode) {
    tavu_test::TestRng rng(seed);
    for (int i = 0; i < rounds; i++) {
        Bytes damaged = der;
        size_t at = rng.below(static_cast<uint32_t>(der.size()));
        damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1u + rng.below(255)));
        Bytes again;
        if (!reencode(damaged, &again) || again.empty()) continue;
        Bytes twice;
        ASSERT_TRUE(reencode(again, &twice)) << "byte " << at;
        EXPECT_EQ(tavu_test::toHex(again), tavu_test::toHex(twice)) << "byte " << at;
    }
}

// A decoded record that releases itself through its descriptor.
template <class T> struct Owned {
    T *rec = nullptr;
    const AsnTypeDesc *desc = nullptr;
    Owned(T *r, const AsnTypeDesc *d) : rec(r), desc(d) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() {
        if (rec != nullptr) {
            SEC_asnFree(rec, desc, 0);
            tavu_sftp_free(rec);
        }
    }
    T *operator->() const { return rec; }
    T *get() const { return rec; }
};

} // namespace pki_obj

#define PKI_REQUIRE_OBJECTS() ASSERT_FALSE(pki_obj::objDir().empty()) << "openssl failed to make the PKI objects"

#endif

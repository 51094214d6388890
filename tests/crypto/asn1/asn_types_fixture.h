// Small record types of the engine tests, declared with the descriptors the
// library's own types use. Included by one source file per test program.
//
// Inner  ::= SEQUENCE { id INTEGER, data OCTET STRING }
// Choice ::= CHOICE { num INTEGER, text [0] IMPLICIT IA5String, inner Inner }
// Outer  ::= SEQUENCE {
//     version [0] EXPLICIT INTEGER DEFAULT 0,
//     flag    BOOLEAN DEFAULT TRUE,
//     name    UTF8String,
//     inner   Inner OPTIONAL,
//     choice  Choice,
//     items   SEQUENCE OF Inner,
//     tags    [1] IMPLICIT SET OF INTEGER OPTIONAL,
//     alg     AlgorithmIdentifier OPTIONAL,
//     note    [2] IMPLICIT OCTET STRING OPTIONAL }
// Node   ::= SEQUENCE { value INTEGER, child Node OPTIONAL }
#ifndef TAVU_TEST_ASN_TYPES_FIXTURE_H
#define TAVU_TEST_ASN_TYPES_FIXTURE_H

#include <cstddef>

#include "crypto/asn1/asn_algpara.h"
#include "crypto/asn1/asn_prim.h"
#include "crypto/asn1/asn_template.h"

namespace asn_test {

struct Inner {
    AsnInt id;
    AsnOcts data;
};

struct Choice {
    uint32_t index;
    union {
        AsnInt num;
        AsnOcts text;
        Inner *inner;
    };
};

struct Outer {
    AsnInt *version;
    AsnBool flag;
    AsnOcts name;
    Inner *inner;
    Choice choice;
    SEC_List_S items;
    SEC_List_S *tags;
    AsnAlgId *alg;
    AsnOcts note;
};

struct Node {
    AsnInt value;
    Node *child;
};

extern const AsnTypeDesc kInnerDesc;
extern const AsnTypeDesc kChoiceDesc;
extern const AsnTypeDesc kInnerListDesc;
extern const AsnTypeDesc kIntSetDesc;
extern const AsnTypeDesc kOuterDesc;
extern const AsnTypeDesc kNodeDesc;

const AsnInt kVersionDefault = 0;
const AsnBool kFlagDefault = 1;

const AsnMemberDesc kInnerMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(Inner, id), 0, nullptr},
    {&AsnOctsDesc, 0, ASN_TAG_NONE, 0, offsetof(Inner, data), 0, nullptr},
};
const AsnTypeDesc kInnerDesc = {kInnerMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2, sizeof(Inner), nullptr};

const AsnMemberDesc kChoiceMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(Choice, num), 0, nullptr},
    {&AsnIA5StringDesc, 0, ASN_TAG_IMPLICIT, 0, offsetof(Choice, text), 0, nullptr},
    {&kInnerDesc, 0, ASN_TAG_NONE, ASN_POINTER, offsetof(Choice, inner), 0, nullptr},
};
const AsnTypeDesc kChoiceDesc = {kChoiceMembers, &AsnChoiceFuncs, ASN_UNIV, ASN_CONS, 0, 3, sizeof(Choice), nullptr};

const AsnMemberDesc kInnerListMembers[] = {{&kInnerDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
const AsnTypeDesc kInnerListDesc = {kInnerListMembers, &AsnSeqOfFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 1, sizeof(SEC_List_S), nullptr};

const AsnMemberDesc kIntSetMembers[] = {{&AsnIntDesc, 0, ASN_TAG_NONE, 0, 0, 0, nullptr}};
const AsnTypeDesc kIntSetDesc = {kIntSetMembers, &AsnSetOfFuncs, ASN_UNIV, ASN_CONS, ASN_SET_TAG, 1, sizeof(SEC_List_S), nullptr};

const AsnMemberDesc kOuterMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_EXPLICIT, ASN_POINTER | ASN_DEFAULT, offsetof(Outer, version), 0, &kVersionDefault},
    {&AsnBoolDesc, 0, ASN_TAG_NONE, ASN_DEFAULT, offsetof(Outer, flag), 0, &kFlagDefault},
    {&AsnUTF8StringDesc, 0, ASN_TAG_NONE, 0, offsetof(Outer, name), 0, nullptr},
    {&kInnerDesc, 0, ASN_TAG_NONE, ASN_POINTER | ASN_OPTIONAL, offsetof(Outer, inner), 0, nullptr},
    {&kChoiceDesc, 0, ASN_TAG_NONE, 0, offsetof(Outer, choice), 0, nullptr},
    {&kInnerListDesc, 0, ASN_TAG_NONE, 0, offsetof(Outer, items), 0, nullptr},
    {&kIntSetDesc, 1, ASN_TAG_IMPLICIT, ASN_POINTER | ASN_OPTIONAL, offsetof(Outer, tags), 0, nullptr},
    {&AsnAlgIdDesc, 0, ASN_TAG_NONE, ASN_POINTER | ASN_OPTIONAL, offsetof(Outer, alg), 0, nullptr},
    {&AsnOctsDesc, 2, ASN_TAG_IMPLICIT, ASN_OPTIONAL, offsetof(Outer, note), 0, nullptr},
};
const AsnTypeDesc kOuterDesc = {kOuterMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 9, sizeof(Outer), nullptr};

const AsnMemberDesc kNodeMembers[] = {
    {&AsnIntDesc, 0, ASN_TAG_NONE, 0, offsetof(Node, value), 0, nullptr},
    {&kNodeDesc, 0, ASN_TAG_NONE, ASN_POINTER | ASN_OPTIONAL, offsetof(Node, child), 0, nullptr},
};
const AsnTypeDesc kNodeDesc = {kNodeMembers, &AsnSequenceFuncs, ASN_UNIV, ASN_CONS, ASN_SEQ_TAG, 2, sizeof(Node), nullptr};

// The configuration of OpenSSL's generator for an Outer with every member.
const char kFullOuterConf[] = R"(asn1=SEQUENCE:outer
[outer]
version=EXPLICIT:0C,INTEGER:2
flag=BOOLEAN:FALSE
name=FORMAT:UTF8,UTF8String:héllo
inner=SEQUENCE:inner1
choice=IMPLICIT:0C,IA5STRING:x@y
items=SEQUENCE:items
tags=IMPLICIT:1C,SET:tags
alg=SEQUENCE:alg
note=IMPLICIT:2C,FORMAT:HEX,OCTETSTRING:cafe
[inner1]
id=INTEGER:1
data=FORMAT:HEX,OCTETSTRING:0102
[inner2]
id=INTEGER:-300
data=OCTETSTRING:abc
[items]
i1=SEQUENCE:inner1
i2=SEQUENCE:inner2
i3=SEQUENCE:inner1
[tags]
t1=INTEGER:256
t2=INTEGER:-1
t3=INTEGER:0
[alg]
oid=OID:sha256
null=NULL
)";

} // namespace asn_test

#endif

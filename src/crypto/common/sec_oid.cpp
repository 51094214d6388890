// The OID table: for every CID its DER object identifier (content octets)
// and its short and long names, with the three look-ups.
#include "crypto/common/sec_oid.h"

#include "crypto/common/sec_common.h"
#include "tavu_sftposal.h"

namespace {

// Content octets of every row that has an OID, in CID order. The arc 2.999
// (reserved for examples) stands in for the rows whose identifiers come
// from a private arc: no code looks them up by value, they only need to be
// unique in the table.
const uint8_t kOctets[] = {
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x04, // 1 1.2.840.113549.3.4
    0x2b, 0x0e, 0x03, 0x02, 0x06, // 2 1.3.14.3.2.6
    0x2b, 0x0e, 0x03, 0x02, 0x07, // 3 1.3.14.3.2.7
    0x2b, 0x0e, 0x03, 0x02, 0x08, // 4 1.3.14.3.2.8
    0x2b, 0x0e, 0x03, 0x02, 0x09, // 5 1.3.14.3.2.9
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07, // 15 1.2.840.113549.3.7
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x01, // 18 2.16.840.1.101.3.4.1.1
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02, // 19 2.16.840.1.101.3.4.1.2
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x03, // 20 2.16.840.1.101.3.4.1.3
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x04, // 21 2.16.840.1.101.3.4.1.4
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x15, // 22 2.16.840.1.101.3.4.1.21
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16, // 23 2.16.840.1.101.3.4.1.22
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x17, // 24 2.16.840.1.101.3.4.1.23
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x18, // 25 2.16.840.1.101.3.4.1.24
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x29, // 26 2.16.840.1.101.3.4.1.41
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a, // 27 2.16.840.1.101.3.4.1.42
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2b, // 28 2.16.840.1.101.3.4.1.43
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2c, // 29 2.16.840.1.101.3.4.1.44
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01, // 34 1.2.840.113549.1.1.1
    0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01, // 35 1.2.840.10040.4.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, // 36 1.2.840.10045.2.1
    0x88, 0x37, 0x01, // 37 2.999.1
    0x2a, 0x86, 0x48, 0xce, 0x3e, 0x02, 0x01, // 38 1.2.840.10046.2.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, // 39 1.2.840.10045.2.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, // 40 1.2.840.113549.2.5
    0x2b, 0x0e, 0x03, 0x02, 0x1a, // 41 1.3.14.3.2.26
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04, // 42 2.16.840.1.101.3.4.2.4
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, // 43 2.16.840.1.101.3.4.2.1
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, // 44 2.16.840.1.101.3.4.2.2
    0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, // 45 2.16.840.1.101.3.4.2.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x08, 0x01, 0x01, // 46 1.3.6.1.5.5.8.1.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x07, // 47 1.2.840.113549.2.7
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x08, // 48 1.2.840.113549.2.8
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09, // 49 1.2.840.113549.2.9
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x0a, // 50 1.2.840.113549.2.10
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x0b, // 51 1.2.840.113549.2.11
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x04, // 52 1.2.840.113549.1.1.4
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x05, // 53 1.2.840.113549.1.1.5
    0x2b, 0x0e, 0x03, 0x02, 0x1d, // 54 1.3.14.3.2.29
    0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x03, // 55 1.2.840.10040.4.3
    0x2b, 0x0e, 0x03, 0x02, 0x1b, // 56 1.3.14.3.2.27
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x01, // 57 1.2.840.10045.4.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x01, // 58 1.2.840.10045.4.3.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02, // 59 1.2.840.10045.4.3.2
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x03, // 60 1.2.840.10045.4.3.3
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x04, // 61 1.2.840.10045.4.3.4
    0x88, 0x37, 0x02, // 62 2.999.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b, // 63 1.2.840.113549.1.1.11
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0c, // 64 1.2.840.113549.1.1.12
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0d, // 65 1.2.840.113549.1.1.13
    0x60, 0x86, 0x48, 0x01, 0x65, 0x02, 0x01, 0x01, 0x16, // 66 2.16.840.1.101.2.1.1.22
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, // 67 1.2.840.113549.1.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, // 68 1.2.840.10045
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, // 69 1.2.840.10045.4
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, // 70 1.2.840.10045.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, 0x01, // 71 1.2.840.10045.1.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, 0x02, // 72 1.2.840.10045.1.2
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, 0x02, 0x03, // 73 1.2.840.10045.1.2.3
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, 0x02, 0x03, 0x01, // 74 1.2.840.10045.1.2.3.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, 0x02, 0x03, 0x02, // 75 1.2.840.10045.1.2.3.2
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x01, 0x02, 0x03, 0x03, // 76 1.2.840.10045.1.2.3.3
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, // 77 1.2.840.10045.2
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, // 78 1.2.840.10045.3
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, // 79 1.2.840.10045.3.0
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x01, // 80 1.2.840.10045.3.0.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x02, // 81 1.2.840.10045.3.0.2
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x03, // 82 1.2.840.10045.3.0.3
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x04, // 83 1.2.840.10045.3.0.4
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x05, // 84 1.2.840.10045.3.0.5
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x06, // 85 1.2.840.10045.3.0.6
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x07, // 86 1.2.840.10045.3.0.7
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x08, // 87 1.2.840.10045.3.0.8
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x09, // 88 1.2.840.10045.3.0.9
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x0a, // 89 1.2.840.10045.3.0.10
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x0b, // 90 1.2.840.10045.3.0.11
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x0c, // 91 1.2.840.10045.3.0.12
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x0d, // 92 1.2.840.10045.3.0.13
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x0e, // 93 1.2.840.10045.3.0.14
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x0f, // 94 1.2.840.10045.3.0.15
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x10, // 95 1.2.840.10045.3.0.16
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x11, // 96 1.2.840.10045.3.0.17
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x12, // 97 1.2.840.10045.3.0.18
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x13, // 98 1.2.840.10045.3.0.19
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x00, 0x14, // 99 1.2.840.10045.3.0.20
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, // 100 1.2.840.10045.3.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x01, // 101 1.2.840.10045.3.1.1
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x02, // 102 1.2.840.10045.3.1.2
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x03, // 103 1.2.840.10045.3.1.3
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x04, // 104 1.2.840.10045.3.1.4
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x05, // 105 1.2.840.10045.3.1.5
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x06, // 106 1.2.840.10045.3.1.6
    0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, // 107 1.2.840.10045.3.1.7
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, // 108 2.16.840.1.113733
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, // 109 2.16.840.1.113733.1
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, // 110 2.16.840.1.113733.1.9
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x02, // 111 2.16.840.1.113733.1.9.2
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x03, // 112 2.16.840.1.113733.1.9.3
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x04, // 113 2.16.840.1.113733.1.9.4
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x05, // 114 2.16.840.1.113733.1.9.5
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x06, // 115 2.16.840.1.113733.1.9.6
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x07, // 116 2.16.840.1.113733.1.9.7
    0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x45, 0x01, 0x09, 0x08, // 117 2.16.840.1.113733.1.9.8
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, // 118 1.2.840.113549
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, // 119 1.2.840.113549.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, // 120 1.2.840.113549.1.5
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c, // 121 1.2.840.113549.1.5.12
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x01, // 122 1.2.840.113549.1.5.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x04, // 123 1.2.840.113549.1.5.4
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x03, // 124 1.2.840.113549.1.5.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x06, // 125 1.2.840.113549.1.5.6
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0a, // 126 1.2.840.113549.1.5.10
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0b, // 127 1.2.840.113549.1.5.11
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d, // 128 1.2.840.113549.1.5.13
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0e, // 129 1.2.840.113549.1.5.14
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, // 130 1.2.840.113549.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, // 131 1.2.840.113549.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x02, // 132 1.2.840.113549.3.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x09, // 133 1.2.840.113549.3.9
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x07, // 134 1.2.840.113549.1.1.7
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01, // 135 1.3.6.1.5.5.7.48.1.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x02, // 136 1.3.6.1.5.5.7.48.1.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x03, // 137 1.3.6.1.5.5.7.48.1.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x04, // 138 1.3.6.1.5.5.7.48.1.4
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x05, // 139 1.3.6.1.5.5.7.48.1.5
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x06, // 140 1.3.6.1.5.5.7.48.1.6
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x07, // 141 1.3.6.1.5.5.7.48.1.7
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x07, // 142 1.2.840.113549.1.9.7
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x0e, // 143 1.2.840.113549.1.9.14
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, // 144 1.3.6.1.5.5.7
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, // 145 1.3.6.1.5.5.7.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, // 146 1.3.6.1.5.5.7.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, // 147 1.3.6.1.5.5.7.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, // 148 1.3.6.1.5.5.7.48
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x01, // 149 1.3.6.1.5.5.7.2.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x02, 0x02, // 150 1.3.6.1.5.5.7.2.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, // 151 1.3.6.1.5.5.7.48.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x02, // 152 1.3.6.1.5.5.7.48.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x03, // 153 1.3.6.1.5.5.7.48.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x05, // 154 1.3.6.1.5.5.7.48.5
    0x55, 0x04, // 155 2.5.4
    0x55, 0x04, 0x29, // 156 2.5.4.41
    0x55, 0x04, 0x04, // 157 2.5.4.4
    0x55, 0x04, 0x2a, // 158 2.5.4.42
    0x55, 0x04, 0x2b, // 159 2.5.4.43
    0x55, 0x04, 0x2c, // 160 2.5.4.44
    0x55, 0x04, 0x03, // 161 2.5.4.3
    0x55, 0x04, 0x07, // 162 2.5.4.7
    0x55, 0x04, 0x08, // 163 2.5.4.8
    0x55, 0x04, 0x0a, // 164 2.5.4.10
    0x55, 0x04, 0x0b, // 165 2.5.4.11
    0x55, 0x04, 0x0c, // 166 2.5.4.12
    0x55, 0x04, 0x2e, // 167 2.5.4.46
    0x55, 0x04, 0x06, // 168 2.5.4.6
    0x55, 0x04, 0x05, // 169 2.5.4.5
    0x55, 0x04, 0x41, // 170 2.5.4.65
    0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x19, // 171 0.9.2342.19200300.100.1.25
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x01, // 172 1.2.840.113549.1.9.1
    0x55, 0x1d, // 173 2.5.29
    0x55, 0x1d, 0x23, // 174 2.5.29.35
    0x55, 0x1d, 0x0e, // 175 2.5.29.14
    0x55, 0x1d, 0x0f, // 176 2.5.29.15
    0x55, 0x1d, 0x10, // 177 2.5.29.16
    0x55, 0x1d, 0x20, // 178 2.5.29.32
    0x55, 0x1d, 0x20, 0x00, // 179 2.5.29.32.0
    0x55, 0x1d, 0x21, // 180 2.5.29.33
    0x55, 0x1d, 0x11, // 181 2.5.29.17
    0x55, 0x1d, 0x12, // 182 2.5.29.18
    0x55, 0x1d, 0x09, // 183 2.5.29.9
    0x55, 0x1d, 0x13, // 184 2.5.29.19
    0x55, 0x1d, 0x1e, // 185 2.5.29.30
    0x55, 0x1d, 0x24, // 186 2.5.29.36
    0x55, 0x1d, 0x1f, // 187 2.5.29.31
    0x55, 0x1d, 0x25, // 188 2.5.29.37
    0x55, 0x1d, 0x25, 0x00, // 189 2.5.29.37.0
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01, // 190 1.3.6.1.5.5.7.3.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02, // 191 1.3.6.1.5.5.7.3.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03, // 192 1.3.6.1.5.5.7.3.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x04, // 193 1.3.6.1.5.5.7.3.4
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x08, // 194 1.3.6.1.5.5.7.3.8
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x09, // 195 1.3.6.1.5.5.7.3.9
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x11, // 196 1.3.6.1.5.5.7.3.17
    0x55, 0x1d, 0x36, // 197 2.5.29.54
    0x55, 0x1d, 0x2e, // 198 2.5.29.46
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01, // 199 1.3.6.1.5.5.7.1.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x0b, // 200 1.3.6.1.5.5.7.1.11
    0x55, 0x1d, 0x14, // 201 2.5.29.20
    0x55, 0x1d, 0x1c, // 202 2.5.29.28
    0x55, 0x1d, 0x1b, // 203 2.5.29.27
    0x55, 0x1d, 0x15, // 204 2.5.29.21
    0x55, 0x1d, 0x1d, // 205 2.5.29.29
    0x55, 0x1d, 0x17, // 206 2.5.29.23
    0x2a, 0x86, 0x48, 0xce, 0x38, 0x02, // 207 1.2.840.10040.2
    0x2a, 0x86, 0x48, 0xce, 0x38, 0x02, 0x01, // 208 1.2.840.10040.2.1
    0x2a, 0x86, 0x48, 0xce, 0x38, 0x02, 0x02, // 209 1.2.840.10040.2.2
    0x2a, 0x86, 0x48, 0xce, 0x38, 0x02, 0x03, // 210 1.2.840.10040.2.3
    0x55, 0x1d, 0x18, // 211 2.5.29.24
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, 0x01, // 212 1.3.6.1.5.5.7.9.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, 0x02, // 213 1.3.6.1.5.5.7.9.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, 0x03, // 214 1.3.6.1.5.5.7.9.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, 0x04, // 215 1.3.6.1.5.5.7.9.4
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, 0x05, // 216 1.3.6.1.5.5.7.9.5
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x09, // 217 1.3.6.1.5.5.7.9
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x08, 0x03, // 218 1.3.6.1.5.5.7.8.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x08, // 219 1.3.6.1.5.5.7.8
    0x88, 0x37, 0x03, // 220 2.999.3
    0x2a, 0x86, 0x48, 0x86, 0xf6, 0x7d, 0x07, 0x42, 0x0d, // 221 1.2.840.113533.7.66.13
    0x2a, 0x86, 0x48, 0x86, 0xf6, 0x7d, 0x07, 0x42, 0x1e, // 222 1.2.840.113533.7.66.30
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, // 223 1.3.6.1.5.5.7.4
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x01, // 224 1.3.6.1.5.5.7.4.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x02, // 225 1.3.6.1.5.5.7.4.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x03, // 226 1.3.6.1.5.5.7.4.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x04, // 227 1.3.6.1.5.5.7.4.4
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x05, // 228 1.3.6.1.5.5.7.4.5
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x06, // 229 1.3.6.1.5.5.7.4.6
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x04, 0x0e, // 230 1.3.6.1.5.5.7.4.14
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, // 231 1.3.6.1.5.5.7.5
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, // 232 1.3.6.1.5.5.7.5.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, 0x01, // 233 1.3.6.1.5.5.7.5.1.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, 0x02, // 234 1.3.6.1.5.5.7.5.1.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, 0x03, // 235 1.3.6.1.5.5.7.5.1.3
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, 0x04, // 236 1.3.6.1.5.5.7.5.1.4
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, 0x05, // 237 1.3.6.1.5.5.7.5.1.5
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x01, 0x06, // 238 1.3.6.1.5.5.7.5.1.6
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x02, // 239 1.3.6.1.5.5.7.5.2
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x02, 0x01, // 240 1.3.6.1.5.5.7.5.2.1
    0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x05, 0x02, 0x02, // 241 1.3.6.1.5.5.7.5.2.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, // 242 1.2.840.113549.1.12
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, // 243 1.2.840.113549.1.12.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x01, // 244 1.2.840.113549.1.12.1.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x02, // 245 1.2.840.113549.1.12.1.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x03, // 246 1.2.840.113549.1.12.1.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x04, // 247 1.2.840.113549.1.12.1.4
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x05, // 248 1.2.840.113549.1.12.1.5
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x06, // 249 1.2.840.113549.1.12.1.6
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, // 250 1.2.840.113549.1.12.10.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x01, // 251 1.2.840.113549.1.12.10.1.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x02, // 252 1.2.840.113549.1.12.10.1.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x03, // 253 1.2.840.113549.1.12.10.1.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x04, // 254 1.2.840.113549.1.12.10.1.4
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x05, // 255 1.2.840.113549.1.12.10.1.5
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x06, // 256 1.2.840.113549.1.12.10.1.6
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x16, 0x01, // 257 1.2.840.113549.1.9.22.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x16, 0x02, // 258 1.2.840.113549.1.9.22.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x14, // 259 1.2.840.113549.1.9.20
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x15, // 260 1.2.840.113549.1.9.21
    0x55, 0x04, 0x27, // 261 2.5.4.39
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, // 262 1.2.840.113549.1.7
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01, // 263 1.2.840.113549.1.7.1
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02, // 264 1.2.840.113549.1.7.2
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x03, // 265 1.2.840.113549.1.7.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x04, // 266 1.2.840.113549.1.7.4
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x05, // 267 1.2.840.113549.1.7.5
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06, // 268 1.2.840.113549.1.7.6
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, // 269 1.2.840.113549.1.9
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03, // 270 1.2.840.113549.1.9.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04, // 271 1.2.840.113549.1.9.4
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x05, // 272 1.2.840.113549.1.9.5
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x06, // 273 1.2.840.113549.1.9.6
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x19, 0x03, // 274 1.2.840.113549.1.9.25.3
    0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x19, 0x04, // 275 1.2.840.113549.1.9.25.4
    0x2b, 0x81, 0x04, 0x00, 0x22, // 288 1.3.132.0.34
    0x2b, 0x81, 0x04, 0x00, 0x23, // 289 1.3.132.0.35
    0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d, // 295 1.2.156.10197.1.301
};

// Placeholder for the rows without an identifier. It gives them an oid pointer that is not null,
// while the oidLength of 0 beside it is what marks the row as having none. Its single byte never
// counts as an identifier: SEC_getOidEntry turns such a row into null, and SEC_oidToCid refuses
// length 0 before it compares. A row that uses kNoOid must therefore keep length 0; with 1 the
// byte would become a searchable OID, and with more the comparison would read past the array.
const uint8_t kNoOid[] = {0};

// The row number is the CID: SEC_getOidEntry indexes with it and both searches return their loop
// counter, so a row put in the middle renumbers all later ones. Each kOctets offset is the sum of
// the earlier lengths: row 1 takes 8 octets from 0, row 2 takes 5 from 8, row 3 starts at 13, row
// 15 at 28 and row 18 at 28 + 8 = 36. Octets added or removed in the middle need every later
// offset adjusted. With fewer rows than CID_COUNT the last ones would be zero, with null names
// that SEC_nameToCid would pass to its comparison.
const SEC_OidEntry_S kOidTable[CID_COUNT] = {
    {0, kNoOid, "CID_UNKNOWN", "CID_UNKNOWN"}, // 0
    {8, kOctets + 0, "rc4", "RC4"}, // 1
    {5, kOctets + 8, "des-ecb", "DES-ECB"}, // 2
    {5, kOctets + 13, "des-cbc", "DES-CBC"}, // 3
    {5, kOctets + 18, "des-ofb", "DES-OFB"}, // 4
    {5, kOctets + 23, "des-cfb", "DES-CFB"}, // 5
    {0, kNoOid, "scb2-128-ecb", "SCB2-128-ECB"}, // 6
    {0, kNoOid, "scb2-128-cbc", "SCB2-128-CBC"}, // 7
    {0, kNoOid, "scb2-256-ecb", "SCB2-128-ECB"}, // 8
    {0, kNoOid, "scb2-256-cbc", "SCB2-128-CBC"}, // 9
    {0, kNoOid, "des-ede", "DES-EDE"}, // 10
    {0, kNoOid, "des-ede-cbc", "DES-EDE-CBC"}, // 11
    {0, kNoOid, "des-ede-ofb", "DES-EDE-OFB"}, // 12
    {0, kNoOid, "des-ede-cfb", "DES-EDE-CFB"}, // 13
    {0, kNoOid, "des-ede3", "DES-EDE3"}, // 14
    {8, kOctets + 28, "des-ede3-cbc", "DES-EDE3-CBC"}, // 15
    {0, kNoOid, "des-ede3-ofb", "DES-EDE3-OFB"}, // 16
    {0, kNoOid, "des-ede3-cfb", "DES-EDE3-CFB"}, // 17
    {9, kOctets + 36, "aes-128-ecb", "AES-128-ECB"}, // 18
    {9, kOctets + 45, "aes-128-cbc", "AES-128-CBC"}, // 19
    {9, kOctets + 54, "aes-128-ofb", "AES-128-OFB"}, // 20
    {9, kOctets + 63, "aes-128-cfb", "AES-128-CFB"}, // 21
    {9, kOctets + 72, "aes-192-ecb", "AES-192-ECB"}, // 22
    {9, kOctets + 81, "aes-192-cbc", "AES-192-CBC"}, // 23
    {9, kOctets + 90, "aes-192-ofb", "AES-192-OFB"}, // 24
    {9, kOctets + 99, "aes-192-cfb", "AES-192-CFB"}, // 25
    {9, kOctets + 108, "aes-256-ecb", "AES-256-ECB"}, // 26
    {9, kOctets + 117, "aes-256-cbc", "AES-256-CBC"}, // 27
    {9, kOctets + 126, "aes-256-ofb", "AES-256-OFB"}, // 28
    {9, kOctets + 135, "aes-256-cfb", "AES-256-CFB"}, // 29
    {0, kNoOid, "cid-kasumi-ecb", "CID-KASUMI-ECB"}, // 30
    {0, kNoOid, "cid-kasumi-cbc", "CID-KASUMI-CBC"}, // 31
    {0, kNoOid, "cid-kasumi-ofb", "CID-KASUMI-OFB"}, // 32
    {0, kNoOid, "cid-kasumi-cfb", "CID-KASUMI-CFB"}, // 33
    {9, kOctets + 144, "rsa", "RSA"}, // 34
    {7, kOctets + 153, "dsaEncryption", "DSA"}, // 35
    {7, kOctets + 160, "id-ecPublicKey", "ID-ECPUBLICKEY"}, // 36
    {3, kOctets + 167, "id-ecPublicKey", "ID-ECPUBLICKEY"}, // 37
    {7, kOctets + 170, "CID_DH", "CID_DH"}, // 38
    {7, kOctets + 177, "id-ecPublicKey", "ID-ECPUBLICKEY"}, // 39
    {8, kOctets + 184, "CID_MD5", "CID_MD5"}, // 40
    {5, kOctets + 192, "CID_SHA1", "CID_SHA1"}, // 41
    {9, kOctets + 197, "CID_SHA224", "CID_SHA224"}, // 42
    {9, kOctets + 206, "CID_SHA256", "CID_SHA256"}, // 43
    {9, kOctets + 215, "CID_SHA384", "CID_SHA384"}, // 44
    {9, kOctets + 224, "CID_SHA512", "CID_SHA512"}, // 45
    {8, kOctets + 233, "CID_HMAC_MD5", "CID_HMAC_MD5"}, // 46
    {8, kOctets + 241, "CID_HMAC_SHA1", "CID_HMAC_SHA1"}, // 47
    {8, kOctets + 249, "CID_HMAC_SHA224", "CID_HMAC_SHA224"}, // 48
    {8, kOctets + 257, "CID_HMAC_SHA256", "CID_HMAC_SHA256"}, // 49
    {8, kOctets + 265, "CID_HMAC_SHA384", "CID_HMAC_SHA384"}, // 50
    {8, kOctets + 273, "CID_HMAC_SHA512", "CID_HMAC_SHA512"}, // 51
    {9, kOctets + 281, "CID_MD5WITHRSA", "CID_MD5WITHRSA"}, // 52
    {9, kOctets + 290, "CID_SHA1WITHRSA", "CID_SHA1WITHRSA"}, // 53
    {5, kOctets + 299, "CID_SHA1WITHRSAOLD", "CID_SHA1WITHRSAOLD"}, // 54
    {7, kOctets + 304, "CID_DSAWITHSHA1", "CID_DSAWITHSHA1"}, // 55
    {5, kOctets + 311, "CID_DSAWITHSHA1_2", "CID_DSAWITHSHA1_2"}, // 56
    {7, kOctets + 316, "CID_ECDSAWITHSHA1", "CID_ECDSAWITHSHA1"}, // 57
    {8, kOctets + 323, "CID_ECDSAWITHSHA224", "CID_ECDSAWITHSHA224"}, // 58
    {8, kOctets + 331, "CID_ECDSAWITHSHA256", "CID_ECDSAWITHSHA256"}, // 59
    {8, kOctets + 339, "CID_ECDSAWITHSHA384", "CID_ECDSAWITHSHA384"}, // 60
    {8, kOctets + 347, "CID_ECDSAWITHSHA512", "CID_ECDSAWITHSHA512"}, // 61
    {3, kOctets + 355, "CID_ECDSA192WITHSHA256", "CID_ECDSA192WITHSHA256"}, // 62
    {9, kOctets + 358, "CID_SHA256WITHRSAENCRYPTION", "CID_SHA256WITHRSAENCRYPTION"}, // 63
    {9, kOctets + 367, "CID_SHA384WITHRSAENCRYPTION", "CID_SHA384WITHRSAENCRYPTION"}, // 64
    {9, kOctets + 376, "CID_SHA512WITHRSAENCRYPTION", "CID_SHA512WITHRSAENCRYPTION"}, // 65
    {9, kOctets + 385, "CID_KEYEXCHANGEALGORITHM", "CID_KEYEXCHANGEALGORITHM"}, // 66
    {8, kOctets + 394, "CID_PKCS1", "CID_PKCS1"}, // 67
    {5, kOctets + 402, "CID_ANSI_X9_62", "CID_ANSI_X9_62"}, // 68
    {6, kOctets + 407, "CID_ECSIGTYPE", "CID_ECSIGTYPE"}, // 69
    {6, kOctets + 413, "CID_FIELDTYPE", "CID_FIELDTYPE"}, // 70
    {7, kOctets + 419, "CID_PRIME_FIELD", "CID_PRIME_FIELD"}, // 71
    {7, kOctets + 426, "CID_CHARACTERISTIC_TWO_FIELD", "CID_CHARACTERISTIC_TWO_FIELD"}, // 72
    {8, kOctets + 433, "CID_CHARACTERISTIC_TWO_BASIS", "CID_CHARACTERISTIC_TWO_BASIS"}, // 73
    {9, kOctets + 441, "CID_GNBASIS", "CID_GNBASIS"}, // 74
    {9, kOctets + 450, "CID_TPBASIS", "CID_TPBASIS"}, // 75
    {9, kOctets + 459, "CID_PPBASIS", "CID_PPBASIS"}, // 76
    {6, kOctets + 468, "CID_PUBLICKEYTYPE", "CID_PUBLICKEYTYPE"}, // 77
    {6, kOctets + 474, "CID_ELLIPTICCURVE", "CID_ELLIPTICCURVE"}, // 78
    {7, kOctets + 480, "CID_C_TWOCURVE", "CID_C_TWOCURVE"}, // 79
    {8, kOctets + 487, "CID_C2PNB163V1", "CID_C2PNB163V1"}, // 80
    {8, kOctets + 495, "CID_C2PNB163V2", "CID_C2PNB163V2"}, // 81
    {8, kOctets + 503, "CID_C2PNB163V3", "CID_C2PNB163V3"}, // 82
    {8, kOctets + 511, "CID_C2PNB176W1", "CID_C2PNB176W1"}, // 83
    {8, kOctets + 519, "CID_C2TNB191V1", "CID_C2TNB191V1"}, // 84
    {8, kOctets + 527, "CID_C2TNB191V2", "CID_C2TNB191V2"}, // 85
    {8, kOctets + 535, "CID_C2TNB191V3", "CID_C2TNB191V3"}, // 86
    {8, kOctets + 543, "CID_C2ONB191V4", "CID_C2ONB191V4"}, // 87
    {8, kOctets + 551, "CID_C2ONB191V5", "CID_C2ONB191V5"}, // 88
    {8, kOctets + 559, "CID_C2PNB208W1", "CID_C2PNB208W1"}, // 89
    {8, kOctets + 567, "CID_C2TNB239V1", "CID_C2TNB239V1"}, // 90
    {8, kOctets + 575, "CID_C2TNB239V2", "CID_C2TNB239V2"}, // 91
    {8, kOctets + 583, "CID_C2TNB239V3", "CID_C2TNB239V3"}, // 92
    {8, kOctets + 591, "CID_C2ONB239V4", "CID_C2ONB239V4"}, // 93
    {8, kOctets + 599, "CID_C2ONB239V5", "CID_C2ONB239V5"}, // 94
    {8, kOctets + 607, "CID_C2PNB272W1", "CID_C2PNB272W1"}, // 95
    {8, kOctets + 615, "CID_C2PNB304W1", "CID_C2PNB304W1"}, // 96
    {8, kOctets + 623, "CID_C2TNB359V1", "CID_C2TNB359V1"}, // 97
    {8, kOctets + 631, "CID_C2PNB368W1", "CID_C2PNB368W1"}, // 98
    {8, kOctets + 639, "CID_C2TNB431R1", "CID_C2TNB431R1"}, // 99
    {7, kOctets + 647, "CID_PRIMECURVE", "CID_PRIMECURVE"}, // 100
    {8, kOctets + 654, "CID_PRIME192V1", "CID_PRIME192V1"}, // 101
    {8, kOctets + 662, "CID_PRIME192V2", "CID_PRIME192V2"}, // 102
    {8, kOctets + 670, "CID_PRIME192V3", "CID_PRIME192V3"}, // 103
    {8, kOctets + 678, "CID_PRIME239V1", "CID_PRIME239V1"}, // 104
    {8, kOctets + 686, "CID_PRIME239V2", "CID_PRIME239V2"}, // 105
    {8, kOctets + 694, "CID_PRIME239V3", "CID_PRIME239V3"}, // 106
    {8, kOctets + 702, "CID_PRIME256V1", "CID_PRIME256V1"}, // 107
    {7, kOctets + 710, "CID_VERISIGN", "CID_VERISIGN"}, // 108
    {8, kOctets + 717, "CID_PKI", "CID_PKI"}, // 109
    {9, kOctets + 725, "CID_ATTRIBUTES", "CID_ATTRIBUTES"}, // 110
    {10, kOctets + 734, "CID_MESSAGETYPE", "CID_MESSAGETYPE"}, // 111
    {10, kOctets + 744, "CID_PKISTATUS", "CID_PKISTATUS"}, // 112
    {10, kOctets + 754, "CID_FAILINFO", "CID_FAILINFO"}, // 113
    {10, kOctets + 764, "CID_SENDERNONCE", "CID_SENDERNONCE"}, // 114
    {10, kOctets + 774, "CID_RECIPIENTNONCE", "CID_RECIPIENTNONCE"}, // 115
    {10, kOctets + 784, "CID_TRANSID", "CID_TRANSID"}, // 116
    {10, kOctets + 794, "CID_EXTENSIONREQ", "CID_EXTENSIONREQ"}, // 117
    {6, kOctets + 804, "CID_RSADSI", "CID_RSADSI"}, // 118
    {7, kOctets + 810, "CID_PKCS", "CID_PKCS"}, // 119
    {8, kOctets + 817, "CID_PKCS5", "CID_PKCS5"}, // 120
    {9, kOctets + 825, "CID_PBKDF2", "CID_PBKDF2"}, // 121
    {9, kOctets + 834, "CID_PBE_MD2WITHDESCBC", "CID_PBE_MD2WITHDESCBC"}, // 122
    {9, kOctets + 843, "CID_PBE_MD2WITHRC2CBC", "CID_PBE_MD2WITHRC2CBC"}, // 123
    {9, kOctets + 852, "CID_PBE_MD5WITHDESCBC", "CID_PBE_MD5WITHDESCBC"}, // 124
    {9, kOctets + 861, "CID_PBE_MD5WITHRC2CBC", "CID_PBE_MD5WITHRC2CBC"}, // 125
    {9, kOctets + 870, "CID_PBE_SHA1WITHDESCBC", "CID_PBE_SHA1WITHDESCBC"}, // 126
    {9, kOctets + 879, "CID_PBE_SHA1WITHRC2CBC", "CID_PBE_SHA1WITHRC2CBC"}, // 127
    {9, kOctets + 888, "CID_PBES2", "CID_PBES2"}, // 128
    {9, kOctets + 897, "CID_PBMAC1", "CID_PBMAC1"}, // 129
    {7, kOctets + 906, "CID_DIGESTALGORITHM", "CID_DIGESTALGORITHM"}, // 130
    {7, kOctets + 913, "CID_ENCRYPTIONALGORITHM", "CID_ENCRYPTIONALGORITHM"}, // 131
    {8, kOctets + 920, "CID_RC2CBC", "CID_RC2CBC"}, // 132
    {8, kOctets + 928, "CID_RC5_CBC_PAD", "CID_RC5_CBC_PAD"}, // 133
    {9, kOctets + 936, "CID_RSAES_OAEP", "CID_RSAES_OAEP"}, // 134
    {9, kOctets + 945, "CID_PKIX_OCSP_BASIC", "CID_PKIX_OCSP_BASIC"}, // 135
    {9, kOctets + 954, "CID_PKIX_OCSP_NONCE", "CID_PKIX_OCSP_NONCE"}, // 136
    {9, kOctets + 963, "CID_PKIX_OCSP_CRL", "CID_PKIX_OCSP_CRL"}, // 137
    {9, kOctets + 972, "CID_PKIX_OCSP_RESPONSE", "CID_PKIX_OCSP_RESPONSE"}, // 138
    {9, kOctets + 981, "CID_PKIX_OCSP_NOCHECK", "CID_PKIX_OCSP_NOCHECK"}, // 139
    {9, kOctets + 990, "CID_PKIX_OCSP_ARCHIVE_CUTOFF", "CID_PKIX_OCSP_ARCHIVE_CUTOFF"}, // 140
    {9, kOctets + 999, "CID_PKIX_OCSP_SERVICE_LOCATOR", "CID_PKIX_OCSP_SERVICE_LOCATOR"}, // 141
    {9, kOctets + 1008, "CID_CHALLENGE_PWD_ATTR", "CID_CHALLENGE_PWD_ATTR"}, // 142
    {9, kOctets + 1017, "CID_EXTENSIONREQUEST", "CID_EXTENSIONREQUEST"}, // 143
    {6, kOctets + 1026, "CID_PKIX", "CID_PKIX"}, // 144
    {7, kOctets + 1032, "CID_PE", "CID_PE"}, // 145
    {7, kOctets + 1039, "CID_QT", "CID_QT"}, // 146
    {7, kOctets + 1046, "CID_KP", "CID_KP"}, // 147
    {7, kOctets + 1053, "CID_AD", "CID_AD"}, // 148
    {8, kOctets + 1060, "CID_QT_CPS", "CID_QT_CPS"}, // 149
    {8, kOctets + 1068, "CID_QT_UNOTICE", "CID_QT_UNOTICE"}, // 150
    {8, kOctets + 1076, "CID_AD_OCSP", "CID_AD_OCSP"}, // 151
    {8, kOctets + 1084, "CID_AD_CAISSUERS", "CID_AD_CAISSUERS"}, // 152
    {8, kOctets + 1092, "CID_AD_TIMESTAMPING", "CID_AD_TIMESTAMPING"}, // 153
    {8, kOctets + 1100, "CID_AD_CAREPOSITORY", "CID_AD_CAREPOSITORY"}, // 154
    {2, kOctets + 1108, "CID_AT", "CID_AT"}, // 155
    {3, kOctets + 1110, "CID_AT_NAME", "CID_AT_NAME"}, // 156
    {3, kOctets + 1113, "CID_AT_SURNAME", "CID_AT_SURNAME"}, // 157
    {3, kOctets + 1116, "CID_AT_GIVENNAME", "CID_AT_GIVENNAME"}, // 158
    {3, kOctets + 1119, "CID_AT_INITIALS", "CID_AT_INITIALS"}, // 159
    {3, kOctets + 1122, "CID_AT_GENERATIONQUALIFIER", "CID_AT_GENERATIONQUALIFIER"}, // 160
    {3, kOctets + 1125, "CID_AT_COMMONNAME", "CID_AT_COMMONNAME"}, // 161
    {3, kOctets + 1128, "CID_AT_LOCALITYNAME", "CID_AT_LOCALITYNAME"}, // 162
    {3, kOctets + 1131, "CID_AT_STATEORPROVINCENAME", "CID_AT_STATEORPROVINCENAME"}, // 163
    {3, kOctets + 1134, "CID_AT_ORGANIZATIONNAME", "CID_AT_ORGANIZATIONNAME"}, // 164
    {3, kOctets + 1137, "CID_AT_ORGANIZATIONALUNITNAME", "CID_AT_ORGANIZATIONALUNITNAME"}, // 165
    {3, kOctets + 1140, "CID_AT_TITLE", "CID_AT_TITLE"}, // 166
    {3, kOctets + 1143, "CID_AT_DNQUALIFIER", "CID_AT_DNQUALIFIER"}, // 167
    {3, kOctets + 1146, "CID_AT_COUNTRYNAME", "CID_AT_COUNTRYNAME"}, // 168
    {3, kOctets + 1149, "CID_AT_SERIALNUMBER", "CID_AT_SERIALNUMBER"}, // 169
    {3, kOctets + 1152, "CID_AT_PSEUDONYM", "CID_AT_PSEUDONYM"}, // 170
    {10, kOctets + 1155, "CID_DOMAINCOMPONENT", "CID_DOMAINCOMPONENT"}, // 171
    {9, kOctets + 1165, "CID_EMAILADDRESS", "CID_EMAILADDRESS"}, // 172
    {2, kOctets + 1174, "CID_CE", "CID_CE"}, // 173
    {3, kOctets + 1176, "CID_CE_AUTHORITYKEYIDENTIFIER", "CID_CE_AUTHORITYKEYIDENTIFIER"}, // 174
    {3, kOctets + 1179, "CID_CE_SUBJECTKEYIDENTIFIER", "CID_CE_SUBJECTKEYIDENTIFIER"}, // 175
    {3, kOctets + 1182, "CID_CE_KEYUSAGE", "CID_CE_KEYUSAGE"}, // 176
    {3, kOctets + 1185, "CID_CE_PRIVATEKEYUSAGEPERIOD", "CID_CE_PRIVATEKEYUSAGEPERIOD"}, // 177
    {3, kOctets + 1188, "CID_CE_CERTIFICATEPOLICIES", "CID_CE_CERTIFICATEPOLICIES"}, // 178
    {4, kOctets + 1191, "CID_ANYPOLICY", "CID_ANYPOLICY"}, // 179
    {3, kOctets + 1195, "CID_CE_POLICYMAPPINGS", "CID_CE_POLICYMAPPINGS"}, // 180
    {3, kOctets + 1198, "CID_CE_SUBJECTALTNAME", "CID_CE_SUBJECTALTNAME"}, // 181
    {3, kOctets + 1201, "CID_CE_ISSUERALTNAME", "CID_CE_ISSUERALTNAME"}, // 182
    {3, kOctets + 1204, "CID_CE_SUBJECTDIRECTORYATTRIBUTES", "CID_CE_SUBJECTDIRECTORYATTRIBUTES"}, // 183
    {3, kOctets + 1207, "CID_CE_BASICCONSTRAINTS", "CID_CE_BASICCONSTRAINTS"}, // 184
    {3, kOctets + 1210, "CID_CE_NAMECONSTRAINTS", "CID_CE_NAMECONSTRAINTS"}, // 185
    {3, kOctets + 1213, "CID_CE_POLICYCONSTRAINTS", "CID_CE_POLICYCONSTRAINTS"}, // 186
    {3, kOctets + 1216, "CID_CE_CRLDISTRIBUTIONPOINTS", "CID_CE_CRLDISTRIBUTIONPOINTS"}, // 187
    {3, kOctets + 1219, "CID_CE_EXTKEYUSAGE", "CID_CE_EXTKEYUSAGE"}, // 188
    {4, kOctets + 1222, "CID_ANYEXTENDEDKEYUSAGE", "CID_ANYEXTENDEDKEYUSAGE"}, // 189
    {8, kOctets + 1226, "CID_KP_SERVERAUTH", "CID_KP_SERVERAUTH"}, // 190
    {8, kOctets + 1234, "CID_KP_CLIENTAUTH", "CID_KP_CLIENTAUTH"}, // 191
    {8, kOctets + 1242, "CID_KP_CODESIGNING", "CID_KP_CODESIGNING"}, // 192
    {8, kOctets + 1250, "CID_KP_EMAILPROTECTION", "CID_KP_EMAILPROTECTION"}, // 193
    {8, kOctets + 1258, "CID_KP_TIMESTAMPING", "CID_KP_TIMESTAMPING"}, // 194
    {8, kOctets + 1266, "CID_KP_OCSPSIGNING", "CID_KP_OCSPSIGNING"}, // 195
    {8, kOctets + 1274, "CID_KP_IPSECIKE", "CID_KP_IPSECIKE"}, // 196
    {3, kOctets + 1282, "CID_CE_INHIBITANYPOLICY", "CID_CE_INHIBITANYPOLICY"}, // 197
    {3, kOctets + 1285, "CID_CE_FRESHESTCRL", "CID_CE_FRESHESTCRL"}, // 198
    {8, kOctets + 1288, "CID_PE_AUTHORITYINFOACCESS", "CID_PE_AUTHORITYINFOACCESS"}, // 199
    {8, kOctets + 1296, "CID_PE_SUBJECTINFOACCESS", "CID_PE_SUBJECTINFOACCESS"}, // 200
    {3, kOctets + 1304, "CID_CE_CRLNUMBER", "CID_CE_CRLNUMBER"}, // 201
    {3, kOctets + 1307, "CID_CE_ISSUINGDISTRIBUTIONPOINT", "CID_CE_ISSUINGDISTRIBUTIONPOINT"}, // 202
    {3, kOctets + 1310, "CID_CE_DELTACRLINDICATOR", "CID_CE_DELTACRLINDICATOR"}, // 203
    {3, kOctets + 1313, "CID_CE_CRLREASONS", "CID_CE_CRLREASONS"}, // 204
    {3, kOctets + 1316, "CID_CE_CERTIFICATEISSUER", "CID_CE_CERTIFICATEISSUER"}, // 205
    {3, kOctets + 1319, "CID_CE_HOLDINSTRUCTIONCODE", "CID_CE_HOLDINSTRUCTIONCODE"}, // 206
    {6, kOctets + 1322, "CID_HOLDINSTRUCTION", "CID_HOLDINSTRUCTION"}, // 207
    {7, kOctets + 1328, "CID_HOLDINSTRUCTION_NONE", "CID_HOLDINSTRUCTION_NONE"}, // 208
    {7, kOctets + 1335, "CID_HOLDINSTRUCTION_CALLISSUER", "CID_HOLDINSTRUCTION_CALLISSUER"}, // 209
    {7, kOctets + 1342, "CID_HOLDINSTRUCTION_REJECT", "CID_HOLDINSTRUCTION_REJECT"}, // 210
    {3, kOctets + 1349, "CID_CE_INVALIDITYDATE", "CID_CE_INVALIDITYDATE"}, // 211
    {8, kOctets + 1352, "CID_PDA_DATEOFBIRTH", "CID_PDA_DATEOFBIRTH"}, // 212
    {8, kOctets + 1360, "CID_PDA_PLACEOFBIRTH", "CID_PDA_PLACEOFBIRTH"}, // 213
    {8, kOctets + 1368, "CID_PDA_GENDER", "CID_PDA_GENDER"}, // 214
    {8, kOctets + 1376, "CID_PDA_COUNTRYOFCITIZENSHIP", "CID_PDA_COUNTRYOFCITIZENSHIP"}, // 215
    {8, kOctets + 1384, "CID_PDA_COUNTRYOFRESIDENCE", "CID_PDA_COUNTRYOFRESIDENCE"}, // 216
    {7, kOctets + 1392, "CID_PDA", "CID_PDA"}, // 217
    {8, kOctets + 1399, "CID_ON_PERMANENTIDENTIFIER", "CID_ON_PERMANENTIDENTIFIER"}, // 218
    {7, kOctets + 1407, "CID_ON", "CID_ON"}, // 219
    {3, kOctets + 1414, "CID_CE_DOMAININFO", "CID_CE_DOMAININFO"}, // 220
    {9, kOctets + 1417, "CID_PASSWORDBASEDMAC", "CID_PASSWORDBASEDMAC"}, // 221
    {9, kOctets + 1426, "CID_DHBASEDMAC", "CID_DHBASEDMAC"}, // 222
    {7, kOctets + 1435, "CID_IT", "CID_IT"}, // 223
    {8, kOctets + 1442, "CID_CAPROTENCCERT", "CID_CAPROTENCCERT"}, // 224
    {8, kOctets + 1450, "CID_SIGNKEYPAIRTYPES", "CID_SIGNKEYPAIRTYPES"}, // 225
    {8, kOctets + 1458, "CID_ENCKEYPAIRTYPES", "CID_ENCKEYPAIRTYPES"}, // 226
    {8, kOctets + 1466, "CID_PREFERREDSYMMALG", "CID_PREFERREDSYMMALG"}, // 227
    {8, kOctets + 1474, "CID_CAKEYUPDATEINFO", "CID_CAKEYUPDATEINFO"}, // 228
    {8, kOctets + 1482, "CID_CURRENTCRL", "CID_CURRENTCRL"}, // 229
    {8, kOctets + 1490, "CID_CONFIRMWAITTIME", "CID_CONFIRMWAITTIME"}, // 230
    {7, kOctets + 1498, "CID_PKIP", "CID_PKIP"}, // 231
    {8, kOctets + 1505, "CID_REGCTRL", "CID_REGCTRL"}, // 232
    {9, kOctets + 1513, "CID_REGCTRL_REGTOKEN", "CID_REGCTRL_REGTOKEN"}, // 233
    {9, kOctets + 1522, "CID_REGCTRL_AUTHENTICATOR", "CID_REGCTRL_AUTHENTICATOR"}, // 234
    {9, kOctets + 1531, "CID_REGCTRL_PKIPUBLICATIONINFO", "CID_REGCTRL_PKIPUBLICATIONINFO"}, // 235
    {9, kOctets + 1540, "CID_REGCTRL_PKIARCHIVEOPTIONS", "CID_REGCTRL_PKIARCHIVEOPTIONS"}, // 236
    {9, kOctets + 1549, "CID_REGCTRL_OLDCERTID", "CID_REGCTRL_OLDCERTID"}, // 237
    {9, kOctets + 1558, "CID_REGCTRL_PROTOCOLENCRKEY", "CID_REGCTRL_PROTOCOLENCRKEY"}, // 238
    {8, kOctets + 1567, "CID_REGINFO", "CID_REGINFO"}, // 239
    {9, kOctets + 1575, "CID_REGINFO_UTF8PAIRS", "CID_REGINFO_UTF8PAIRS"}, // 240
    {9, kOctets + 1584, "CID_REGINFO_CERTREQ", "CID_REGINFO_CERTREQ"}, // 241
    {8, kOctets + 1593, "CID_PKCS12", "CID_PKCS12"}, // 242
    {9, kOctets + 1601, "CID_PKCS12PBEIDS", "CID_PKCS12PBEIDS"}, // 243
    {10, kOctets + 1610, "CID_PBE_SHAWITH128BITRC4", "CID_PBE_SHAWITH128BITRC4"}, // 244
    {10, kOctets + 1620, "CID_PBE_SHAWITH40BITRC4", "CID_PBE_SHAWITH40BITRC4"}, // 245
    {10, kOctets + 1630, "CID_PBE_SHAWITH3KEY_TRIPLE_DESCBC", "CID_PBE_SHAWITH3KEY_TRIPLE_DESCBC"}, // 246
    {10, kOctets + 1640, "CID_PBE_SHAWITH2KEY_TRIPLE_DESCBC", "CID_PBE_SHAWITH2KEY_TRIPLE_DESCBC"}, // 247
    {10, kOctets + 1650, "CID_PBE_SHAWITH128BIT_RC2CBC", "CID_PBE_SHAWITH128BIT_RC2CBC"}, // 248
    {10, kOctets + 1660, "CID_PBE_SHAWITH40BIT_RC2CBC", "CID_PBE_SHAWITH40BIT_RC2CBC"}, // 249
    {10, kOctets + 1670, "CID_BAGTYPES", "CID_BAGTYPES"}, // 250
    {11, kOctets + 1680, "CID_KEYBAG", "CID_KEYBAG"}, // 251
    {11, kOctets + 1691, "CID_PKCS8SHROUDEDKEYBAG", "CID_PKCS8SHROUDEDKEYBAG"}, // 252
    {11, kOctets + 1702, "CID_CERTBAG", "CID_CERTBAG"}, // 253
    {11, kOctets + 1713, "CID_CRLBAG", "CID_CRLBAG"}, // 254
    {11, kOctets + 1724, "CID_SECRETBAG", "CID_SECRETBAG"}, // 255
    {11, kOctets + 1735, "CID_SAFECONTENTSBAG", "CID_SAFECONTENTSBAG"}, // 256
    {10, kOctets + 1746, "CID_X509CERTIFICATE", "CID_X509CERTIFICATE"}, // 257
    {10, kOctets + 1756, "CID_SDSICERTIFICATE", "CID_SDSICERTIFICATE"}, // 258
    {9, kOctets + 1766, "CID_FRIENDLYNAME", "CID_FRIENDLYNAME"}, // 259
    {9, kOctets + 1775, "CID_LOCALKEYID", "CID_LOCALKEYID"}, // 260
    {3, kOctets + 1784, "CID_CERTIFICATEREVOCATIONLIST", "CID_CERTIFICATEREVOCATIONLIST"}, // 261
    {8, kOctets + 1787, "CID_PKCS7", "CID_PKCS7"}, // 262
    {9, kOctets + 1795, "CID_PKCS7_SIMPLEDATA", "CID_PKCS7_SIMPLEDATA"}, // 263
    {9, kOctets + 1804, "CID_PKCS7_SIGNEDDATA", "CID_PKCS7_SIGNEDDATA"}, // 264
    {9, kOctets + 1813, "CID_PKCS7_ENVELOPEDDATA", "CID_PKCS7_ENVELOPEDDATA"}, // 265
    {9, kOctets + 1822, "CID_PKCS7_SIGNED_ENVELOPEDDATA", "CID_PKCS7_SIGNED_ENVELOPEDDATA"}, // 266
    {9, kOctets + 1831, "CID_PKCS7_DIGESTEDDATA", "CID_PKCS7_DIGESTEDDATA"}, // 267
    {9, kOctets + 1840, "CID_PKCS7_ENCRYPTEDDATA", "CID_PKCS7_ENCRYPTEDDATA"}, // 268
    {8, kOctets + 1849, "CID_PKCS9", "CID_PKCS9"}, // 269
    {9, kOctets + 1857, "CID_PKCS9_AT_CONTENTTYPE", "CID_PKCS9_AT_CONTENTTYPE"}, // 270
    {9, kOctets + 1866, "CID_PKCS9_AT_MESSAGEDIGEST", "CID_PKCS9_AT_MESSAGEDIGEST"}, // 271
    {9, kOctets + 1875, "CID_PKCS9_AT_SIGNINGTIME", "CID_PKCS9_AT_SIGNINGTIME"}, // 272
    {9, kOctets + 1884, "CID_PKCS9_AT_COUNTERSIGNATURE", "CID_PKCS9_AT_COUNTERSIGNATURE"}, // 273
    {10, kOctets + 1893, "CID_PKCS9_AT_RANDOMNONCE", "CID_PKCS9_AT_RANDOMNONCE"}, // 274
    {10, kOctets + 1903, "CID_PKCS9_AT_SEQUENCENUMBER", "CID_PKCS9_AT_SEQUENCENUMBER"}, // 275
    {0, kNoOid, "CID_MD4", "CID_MD4"}, // 276
    {0, kNoOid, "CID_HMAC_MD4", "CID_HMAC_MD4"}, // 277
    {0, kNoOid, "CID_CMAC_AES", "CID_CMAC_AES"}, // 278
    {0, kNoOid, "CID_CMAC_TDES", "CID_CMAC_TDES"}, // 279
    {0, kNoOid, "CID_RNG_HW", "CID_RNG_HW"}, // 280
    {0, kNoOid, "CID_RNG_SW", "CID_RNG_SW"}, // 281
    {0, kNoOid, "CID_XCBC_AES", "CID_XCBC_AES"}, // 282
    {0, kNoOid, "cid-rc2-ecb", "CID-RC2-ECB"}, // 283
    {0, kNoOid, "cid-rc2-cbc", "CID-RC2-CBC"}, // 284
    {0, kNoOid, "cid-rc2-ofb", "CID-RC2-OFB"}, // 285
    {0, kNoOid, "cid-rc2-cfb", "CID-RC2-CFB"}, // 286
    {0, kNoOid, "CID_MD5_SHA1", "CID_MD5_SHA1"}, // 287
    {5, kOctets + 1913, "CID_SECP384R1", "CID_SECP384R1"}, // 288
    {5, kOctets + 1918, "CID_SECP521R1", "CID_SECP521R1"}, // 289
    {0, kNoOid, "CID_SM3", "CID_SM3"}, // 290
    {0, kNoOid, "CID_HMAC_SM3", "CID_HMAC_SM3"}, // 291
    {0, kNoOid, "CID_SM2DSAWITHSM3", "CID_SM2DSAWITHSM3"}, // 292
    {0, kNoOid, "CID_SM2DSAWITHSHA1", "CID_SM2DSAWITHSHA1"}, // 293
    {0, kNoOid, "CID_SM2DSAWITHSHA256", "CID_SM2DSAWITHSHA256"}, // 294
    {8, kOctets + 1923, "CID_SM2PRIME256", "CID_SM2PRIME256"}, // 295
    {0, kNoOid, "CID_SM2DSA", "CID_SM2DSA"}, // 296
    {0, kNoOid, "CID_SM2KEP", "CID_SM2KEP"}, // 297
    {0, kNoOid, "CID_SM2PKEA", "CID_SM2PKEA"}, // 298
};

} // namespace

// Goes from a number to its row by direct index, without a search. The result points into the
// constant table, so it stays valid while the program runs and the caller must neither free nor
// change it. Null has two meanings that the caller cannot tell apart: the number is outside the
// table, which is logged, or its row has no OID, which is not. Number 43 gives the row of
// CID_SHA256 with 9 octets at offset 206; number 276, CID_MD4, gives null although the row has
// names, so those names cannot be obtained here.
const SEC_OidEntry_S *SEC_getOidEntry(CID cid) {
    // The bound has to be tested before the table is indexed. CID_COUNT is also the declared size
    // of the array, so the highest number accepted is that of its last element, and the test needs
    // no change when rows are added together with their numbers.
    if (cid >= CID_COUNT) {
        // The code is 0x73010024: tag 0x73, module 1 and index 0x24 = 36, so the text handed to
        // the log is "Invalid CID". The write takes and releases the process-wide initialisation
        // lock inside SEC_logWrite, whereas a number in range is answered without any lock. The
        // log's result is ignored because the caller gets null either way.
        SEC_logErrorCode("sec_oid", __LINE__, SEC_ERR_INVALID_CID);
        // Null is all the caller learns. Nothing is put on the per-thread stack of SEC_pushError
        // here, so a decoder that wants an entry there has to push its own.
        return nullptr;
    }
    // Only the address is taken and nothing is copied. Number 0 passes the bound because row 0 is
    // a real row; it is turned down by the length test that follows.
    const SEC_OidEntry_S *row = &kOidTable[cid];
    // The length decides and not the pointer, since oid is not null even in a row without an
    // identifier. Rows 0, 6 to 14, 16, 17, 30 to 33, 276 to 287, 290 to 294 and 296 to 298 end as
    // null here. A row that is returned has between 2 and 11 octets, so a caller may read its
    // first octet without a further test, but still has to check for null before using the row.
    return row->oidLength == 0 ? nullptr : row;
}

// The way back from an identifier to its number, by a search through the table. The input is the
// content octets alone, without the DER tag and length: for an encoded 06 05 2b 0e 03 02 1a the
// caller passes the last five octets and gets 41, the row of CID_SHA1. With the two leading octets
// included the length would be 7 and no row would match. The input is only read and stays with the
// caller. Each failure gives CID_UNKNOWN and writes no log entry.
CID SEC_oidToCid(const SEC_OidOcts_S *oid) {
    // The order matters: oid is tested before its fields are read. Length 0 has to be stopped
    // here, because the rows without an identifier carry length 0 as well; an empty input would
    // pass the length test of the loop at row 0 and compare zero octets there.
    if (oid == nullptr || oid->octets == nullptr || oid->length == 0) return CID_UNKNOWN;
    // The search runs upwards and stops at the first match, so the lowest number wins when rows
    // share their octets. Rows 36 and 39 both hold 2a 86 48 ce 3d 02 01: the answer is 36 and
    // never 39, and a trip through SEC_getOidEntry and back turns 39 into 36. Code that must tell
    // the two apart needs something other than the OID. Starting at row 0 does no harm, as its
    // length 0 cannot equal the tested length. An unlisted identifier costs one pass over the
    // whole table.
    for (CID cid = 0; cid < CID_COUNT; cid++) {
        // The row is read directly and not through SEC_getOidEntry: a row without an identifier
        // simply fails the length test and needs no case of its own.
        const SEC_OidEntry_S &row = kOidTable[cid];
        // The lengths are compared first for two reasons. It keeps the octet comparison inside
        // both buffers, and it stops an identifier from matching a longer one that begins with it.
        // The six octets 2a 86 48 86 f7 0d also open row 1, which has eight; only the length test
        // passes over that row, so that the search goes on to row 118, whose identifier is exactly
        // these six. In the same way 55 04 gives row 155 and not one of the three-octet rows after
        // it.
        if (row.oidLength == oid->length && tavu_sftp_memcmp(row.oid, oid->octets, oid->length) == 0) return cid;
    }
    // An identifier that is not listed ends here even when a listed one lies above it: 55 04 09
    // gives CID_UNKNOWN, although 55 04 is row 155. There is no fall-back to the parent. The
    // caller sees the same answer for an unlisted identifier as for null or empty input, so it has
    // to check its input first if the difference matters.
    return CID_UNKNOWN;
}

// Searches by the longName column alone. Unlike SEC_getOidEntry it also finds rows without an
// identifier: "CID_MD4" gives 276, for which SEC_getOidEntry then returns null, so a caller that
// goes from a name to an OID has to check both steps. With "CID_SHA256" both succeed: the name
// gives 43, and row 43 has 9 octets. The name must be a zero-terminated text; it is only read.
CID SEC_nameToCid(const char *name) {
    // A null name is stopped before the loop, since the comparison with each row needs a text to
    // read. The caller gets the same answer as for a name that is not listed, without a log entry.
    if (name == nullptr) return CID_UNKNOWN;
    // Starts at 1 because row 0 is the entry for the unknown CID: asking for its name falls
    // through to the return below and so is answered like an unlisted name. The first match wins
    // here too: rows 36, 37 and 39 carry the same names, which therefore give 36, and neither 37
    // nor 39 can be reached by name. A new row needs a long name of its own to be found. The whole
    // text has to match, so "CID_DSAWITHSHA1" is row 55 and "CID_DSAWITHSHA1_2" row 56.
    for (CID cid = 1; cid < CID_COUNT; cid++)
        if (tavu_sftp_strcmp(kOidTable[cid].longName, name) == 0) return cid;
    // Reached after every row from 1 upwards has been compared. A text that stands only in the
    // other name column of a row ends here as well, because the loop looks at longName alone.
    return CID_UNKNOWN;
}

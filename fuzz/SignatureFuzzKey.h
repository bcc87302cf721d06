// SPDX-License-Identifier: Apache-2.0
// Copyright the Quorlin authors

// The signer that the signature fuzz target trusts: a P-256 key and its self-signed certificate for
// signatures (no CA), valid from 2020 to 2097, made with the OpenSSL program (genpkey, req, ca -selfsign
// -startdate 20200101000000Z -enddate 20980101000000Z). The key is public with these sources: it must never
// sign anything that matters.

#ifndef QUORLIN_FUZZ_SIGNATUREFUZZKEY_H
#define QUORLIN_FUZZ_SIGNATUREFUZZKEY_H

constexpr const char* kFuzzKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgA9lsdvTBbuivOpjX\n"
    "oPv1Xm8NEy1Xx/tuQ4HzshAlaWyhRANCAARPyIBz34vtduK2HxaS9RRbdAC4pBmO\n"
    "V2dw9jqwS7wdGjijkfdW0b4quQ1AaxNld8tqN5T3Y8G7kLt4/8HCmpx3\n"
    "-----END PRIVATE KEY-----\n";

constexpr const char* kFuzzCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBYTCCAQigAwIBAgIBATAKBggqhkjOPQQDAjAZMRcwFQYDVQQDDA5GdXp6aW5n\n"
    "IHNpZ25lcjAgFw0yMDAxMDEwMDAwMDBaGA8yMDk4MDEwMTAwMDAwMFowGTEXMBUG\n"
    "A1UEAwwORnV6emluZyBzaWduZXIwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARP\n"
    "yIBz34vtduK2HxaS9RRbdAC4pBmOV2dw9jqwS7wdGjijkfdW0b4quQ1AaxNld8tq\n"
    "N5T3Y8G7kLt4/8HCmpx3oz8wPTAOBgNVHQ8BAf8EBAMCB4AwDAYDVR0TAQH/BAIw\n"
    "ADAdBgNVHQ4EFgQUBpPR7q4I1GAe7GAqCmG92zdg+rUwCgYIKoZIzj0EAwIDRwAw\n"
    "RAIgGwVOOK0U1W4/hVZNOrgkmI9ZsvFL5tNBvtiz2LGYuAQCIE3yKADzgb1R7Ink\n"
    "MEznWvk/d4Q08UHJN0qL1ydES900\n"
    "-----END CERTIFICATE-----\n";

#endif  // QUORLIN_FUZZ_SIGNATUREFUZZKEY_H

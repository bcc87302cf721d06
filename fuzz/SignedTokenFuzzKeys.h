// SPDX-License-Identifier: Apache-2.0
// Copyright the Quorlin authors

// Beside the signer of SignatureFuzzKey.h: who else signs in the target of signed tokens, made with the
// OpenSSL program as that one was (P-256, valid from 2020 to 2097 unless the name says otherwise). The keys
// are public with these sources: they must never sign anything that matters.

#ifndef QUORLIN_FUZZ_SIGNEDTOKENFUZZKEYS_H
#define QUORLIN_FUZZ_SIGNEDTOKENFUZZKEYS_H

/// Nobody trusts this key; its certificate bears the trusted signer's name.
constexpr const char* kStrangerKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/2OjyIrRv2hhZU3i\n"
    "fWj5tDNEtilKaxIsxBeHADOc44KhRANCAATL7EhLoh1qT2fF+mfvvB5o9V+g1/hi\n"
    "Si4oHtadK3wLdJlzfQ9//4KFZr6xUs5dfVsLGRuUQK0Vfjf1mAdvMdtV\n"
    "-----END PRIVATE KEY-----\n";

constexpr const char* kStrangerCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBdTCCARugAwIBAgIUKVJweaYiT08VLS/NYOUUjQ9bKDUwCgYIKoZIzj0EAwIw\n"
    "GTEXMBUGA1UEAwwORnV6emluZyBzaWduZXIwIBcNMjAwMTAxMDAwMDAwWhgPMjA5\n"
    "ODAxMDEwMDAwMDBaMBkxFzAVBgNVBAMMDkZ1enppbmcgc2lnbmVyMFkwEwYHKoZI\n"
    "zj0CAQYIKoZIzj0DAQcDQgAEy+xIS6Idak9nxfpn77weaPVfoNf4YkouKB7WnSt8\n"
    "C3SZc30Pf/+ChWa+sVLOXX1bCxkblECtFX439ZgHbzHbVaM/MD0wDgYDVR0PAQH/\n"
    "BAQDAgeAMAwGA1UdEwEB/wQCMAAwHQYDVR0OBBYEFG9X9kFDuMAW9+8go9LAt6pj\n"
    "L906MAoGCCqGSM49BAMCA0gAMEUCIGjQcicQBaff2fDrWc9MWtMA2xZsb8LOZeTR\n"
    "Ib3CXJSgAiEA9udm5yKicp9I7HjMNvBCQSVpcupcFlqmZ0G/lod4EbM=\n"
    "-----END CERTIFICATE-----\n";

/// The trusted signer's key and name, but not the certificate that is trusted.
constexpr const char* kOtherCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBdjCCARugAwIBAgIUdXAdAyInW5+XV/72+qfWBjfWEHwwCgYIKoZIzj0EAwIw\n"
    "GTEXMBUGA1UEAwwORnV6emluZyBzaWduZXIwIBcNMjAwMTAxMDAwMDAwWhgPMjA5\n"
    "ODAxMDEwMDAwMDBaMBkxFzAVBgNVBAMMDkZ1enppbmcgc2lnbmVyMFkwEwYHKoZI\n"
    "zj0CAQYIKoZIzj0DAQcDQgAET8iAc9+L7Xbith8WkvUUW3QAuKQZjldncPY6sEu8\n"
    "HRo4o5H3VtG+KrkNQGsTZXfLajeU92PBu5C7eP/Bwpqcd6M/MD0wDgYDVR0PAQH/\n"
    "BAQDAgeAMAwGA1UdEwEB/wQCMAAwHQYDVR0OBBYEFAaT0e6uCNRgHuxgKgphvds3\n"
    "YPq1MAoGCCqGSM49BAMCA0kAMEYCIQC7FMdGJpSSZWDWGgsNQoanDnUrvrt8QHbc\n"
    "cq+FnTKwGwIhAKlJqOr7qThgAT3JGXNRj+xYNouHV956VGubDOv20Fcj\n"
    "-----END CERTIFICATE-----\n";

/// A trusted authority. It may sign certificates, but no tokens.
constexpr const char* kAuthorityKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgn/UjdgFOS/hiotDl\n"
    "gsSxlwC5jyTkxRfJp+xkUDllCUmhRANCAATa3Rws+5XpkxRTSDRkmscYCPHrvzm6\n"
    "0mcpVnek9+QRSQjci2C6Mgxw0N6TooS1rjDeXqBJZqsDP8LEF/uAcNwq\n"
    "-----END PRIVATE KEY-----\n";

constexpr const char* kAuthorityCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfjCCASSgAwIBAgIUAm2CTvXuhBIro8yBZCYTWVZBv24wCgYIKoZIzj0EAwIw\n"
    "HDEaMBgGA1UEAwwRRnV6emluZyBhdXRob3JpdHkwIBcNMjAwMTAxMDAwMDAwWhgP\n"
    "MjA5ODAxMDEwMDAwMDBaMBwxGjAYBgNVBAMMEUZ1enppbmcgYXV0aG9yaXR5MFkw\n"
    "EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE2t0cLPuV6ZMUU0g0ZJrHGAjx6785utJn\n"
    "KVZ3pPfkEUkI3ItgujIMcNDek6KEta4w3l6gSWarAz/CxBf7gHDcKqNCMEAwDgYD\n"
    "VR0PAQH/BAQDAgEGMA8GA1UdEwEB/wQFMAMBAf8wHQYDVR0OBBYEFGktd5HyuDnJ\n"
    "Gn69uPESopTJ+nVTMAoGCCqGSM49BAMCA0gAMEUCIGEbccg/SX0K+ZI1bQLay2SH\n"
    "Jj8zQpoTS6L5IPTuksrJAiEAlTn1p9PU3Fkzg3L8/rgRbZHTpExUYurbzSAQ5khk\n"
    "f6U=\n"
    "-----END CERTIFICATE-----\n";

/// A signer that the authority vouches for,
constexpr const char* kLeafKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg056E8gqI2Mc64AF+\n"
    "9OInGQQGrzFZLovDCHt0KIXMA5ChRANCAAR5joGiQCLjsNs/HuTMJedr5XTwJhBN\n"
    "6tMMNxQBqGQG1QERfoWBKqCakjLAFe+0eIcQDsUTZELQGY4Y8KkdN/YO\n"
    "-----END PRIVATE KEY-----\n";

constexpr const char* kLeafCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBmDCCAT2gAwIBAgIUWvTTQVA5SXXuXakoghUiI1d3dIYwCgYIKoZIzj0EAwIw\n"
    "HDEaMBgGA1UEAwwRRnV6emluZyBhdXRob3JpdHkwIBcNMjAwMTAxMDAwMDAwWhgP\n"
    "MjA5ODAxMDEwMDAwMDBaMBcxFTATBgNVBAMMDEZ1enppbmcgbGVhZjBZMBMGByqG\n"
    "SM49AgEGCCqGSM49AwEHA0IABHmOgaJAIuOw2z8e5Mwl52vldPAmEE3q0ww3FAGo\n"
    "ZAbVARF+hYEqoJqSMsAV77R4hxAOxRNkQtAZjhjwqR039g6jYDBeMA4GA1UdDwEB\n"
    "/wQEAwIHgDAMBgNVHRMBAf8EAjAAMB0GA1UdDgQWBBTJMXRTYDoCtSbHE2fTyNnX\n"
    "Jl7V2zAfBgNVHSMEGDAWgBRpLXeR8rg5yRp+vbjxEqKUyfp1UzAKBggqhkjOPQQD\n"
    "AgNJADBGAiEA9r0QmOPEgXaWpu6iSawUf/651fPrYK8MBpNATCxJ/zACIQCqYGfv\n"
    "Vb6PDgiXcHPa/z+BbrMxrNSQmKGZd9lhwJMpvw==\n"
    "-----END CERTIFICATE-----\n";

/// the same key and name until February 2020,
constexpr const char* kOutdatedCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBlTCCATugAwIBAgIUQ654Y2P7Tmp7HtWHk/ODJ1iqmOkwCgYIKoZIzj0EAwIw\n"
    "HDEaMBgGA1UEAwwRRnV6emluZyBhdXRob3JpdHkwHhcNMjAwMTAxMDAwMDAwWhcN\n"
    "MjAwMjAxMDAwMDAwWjAXMRUwEwYDVQQDDAxGdXp6aW5nIGxlYWYwWTATBgcqhkjO\n"
    "PQIBBggqhkjOPQMBBwNCAAR5joGiQCLjsNs/HuTMJedr5XTwJhBN6tMMNxQBqGQG\n"
    "1QERfoWBKqCakjLAFe+0eIcQDsUTZELQGY4Y8KkdN/YOo2AwXjAOBgNVHQ8BAf8E\n"
    "BAMCB4AwDAYDVR0TAQH/BAIwADAdBgNVHQ4EFgQUyTF0U2A6ArUmxxNn08jZ1yZe\n"
    "1dswHwYDVR0jBBgwFoAUaS13kfK4Ockafr248RKilMn6dVMwCgYIKoZIzj0EAwID\n"
    "SAAwRQIhAMdVlOYqxBF6X9kOBpq92qXJY9eYp8rBKCpQ1ltgglOYAiBGeKlp4Nmu\n"
    "MGrumDxTD6GACYv1JaDyse3Wmyxqlsautg==\n"
    "-----END CERTIFICATE-----\n";

/// and the stranger's key, certified by the trusted signer, who is no authority.
constexpr const char* kVouchedCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBnTCCAUOgAwIBAgIUDNvaZI3DvNSbZEZrTvKHnU/TwhkwCgYIKoZIzj0EAwIw\n"
    "GTEXMBUGA1UEAwwORnV6emluZyBzaWduZXIwIBcNMjAwMTAxMDAwMDAwWhgPMjA5\n"
    "ODAxMDEwMDAwMDBaMCAxHjAcBgNVBAMMFVZvdWNoZWQgZm9yIGJ5IGEgbGVhZjBZ\n"
    "MBMGByqGSM49AgEGCCqGSM49AwEHA0IABMvsSEuiHWpPZ8X6Z++8Hmj1X6DX+GJK\n"
    "Lige1p0rfAt0mXN9D3//goVmvrFSzl19WwsZG5RArRV+N/WYB28x21WjYDBeMA4G\n"
    "A1UdDwEB/wQEAwIHgDAMBgNVHRMBAf8EAjAAMB0GA1UdDgQWBBRvV/ZBQ7jAFvfv\n"
    "IKPSwLeqYy/dOjAfBgNVHSMEGDAWgBQGk9HurgjUYB7sYCoKYb3bN2D6tTAKBggq\n"
    "hkjOPQQDAgNIADBFAiEAxNwMxmUgNkDuzHyAH5V1r2SSTIiuCDlCQ/OXrkqwDfIC\n"
    "IDnDoruCq7zs5ljjuKq9Sqy2xNNHZzCQRvz+hMA4Xft3\n"
    "-----END CERTIFICATE-----\n";

#endif  // QUORLIN_FUZZ_SIGNEDTOKENFUZZKEYS_H

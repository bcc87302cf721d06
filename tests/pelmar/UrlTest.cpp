// SPDX-License-Identifier: Apache-2.0
// Copyright the Quorlin authors

#include <pelmar/http/HttpException.h>
#include <pelmar/http/Url.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pelmar::Http::HttpException;
using Pelmar::Http::HttpURL;
using Pelmar::Http::ParseHttpURL;

/// The parts in one line, or the refusal.
std::string Parse(const std::string& url) {
  try {
    const HttpURL parts = ParseHttpURL(url);
    return std::string(parts.isHttps ? "https " : "http ") + parts.host + " " + std::to_string(parts.port) +
           " " + parts.path;
  } catch (const HttpException& e) {
    return e.what();
  }
}

struct Case {
  std::string url;
  std::string outcome;
};

void CheckAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome, Parse(c.url)) << c.url;
  }
}

TEST(ParseHttpUrl, SplitsUrls) {
  CheckAll({
      {"http://sts.example.org/sts", "http sts.example.org 80 /sts"},
      {"https://sts.example.org/sts", "https sts.example.org 443 /sts"},
      {"https://sts.example.org:7444/sts/STSService", "https sts.example.org 7444 /sts/STSService"},
      {"HTTPS://sts.example.org/", "https sts.example.org 443 /"},
      {"HtTp://STS.Example.org/A", "http STS.Example.org 80 /A"},
      {"http://host", "http host 80 /"},
      {"http://host:8080", "http host 8080 /"},
      {"http://host?a=b", "http host 80 /?a=b"},
      {"http://host:1?a=b/c", "http host 1 /?a=b/c"},
      {"http://host/a?b=c?d&e=%20", "http host 80 /a?b=c?d&e=%20"},
      {"http://host/%7Euser/%c3%BC/a%2Fb", "http host 80 /%7Euser/%c3%BC/a%2Fb"},
      {"http://host/a/./b/../c//d", "http host 80 /a/./b/../c//d"},
      {"http://host/-._~!$&'()*+,;=:@/", "http host 80 /-._~!$&'()*+,;=:@/"},
      {"http://127.0.0.1:65535/", "http 127.0.0.1 65535 /"},
      {"http://[::1]/", "http ::1 80 /"},
      {"https://[2001:db8::7]:7444/sts", "https 2001:db8::7 7444 /sts"},
      {"http://[::ffff:192.0.2.1]/", "http ::ffff:192.0.2.1 80 /"},
      {"http://under_score.example-1.org/", "http under_score.example-1.org 80 /"},
      {"http://1host.2nd/", "http 1host.2nd 80 /"},
  });
}

TEST(ParseHttpUrl, RefusesOtherSchemes) {
  const std::string refusal = "Bad URL: it does not start with http:// or https://";
  CheckAll({
      {"", refusal},
      {"host/path", refusal},
      {"/path", refusal},
      {"//host/path", refusal},
      {"http:/host/", refusal},
      {"http:host", refusal},
      {"ftp://host/", refusal},
      {"httpss://host/", refusal},
      {"://host/", refusal},
      {"file:///etc/passwd", refusal},
  });
}

TEST(ParseHttpUrl, RefusesBadHosts) {
  const std::string badAddress = "Bad URL: the host is not an IPv6 address";
  const std::string badCharacter = "Bad URL: the host has a character that is not allowed";
  const std::string badNumber = "Bad URL: the host is not an IPv4 address of four decimal numbers";
  CheckAll({
      {"http://", "Bad URL: the host is empty"},
      {"http:///path", "Bad URL: the host is empty"},
      {"http://?a", "Bad URL: the host is empty"},
      {"http://:80/", "Bad URL: the host is empty"},
      {"http://a..b/", "Bad URL: the host has an empty label"},
      {"http://.a/", "Bad URL: the host has an empty label"},
      {"http://a./", "Bad URL: the host has an empty label"},
      {"http://ex%61mple.org/", badCharacter},
      {"http://a,b/", badCharacter},
      {"http://a\\b/", badCharacter},
      {"http://a]/", badCharacter},
      {"http://[::1", "Bad URL: the host has no closing bracket"},
      {"http://[::1]x/", "Bad URL: something stands between the host and the port"},
      {"http://[]/", badAddress},
      {"http://[127.0.0.1]/", badAddress},
      {"http://[fe80::1%25eth0]/", badAddress},
      {"http://[v1.a]/", badAddress},
      {"http://[1:2:3]/", badAddress},
      {"http://127.1/", badNumber},
      {"http://2130706433/", badNumber},
      {"http://0x7f.0.0.0x1/", badNumber},
      {"http://127.0.0.01/", badNumber},
      {"http://256.0.0.1/", badNumber},
      {"http://1.2.3.4.5/", badNumber},
  });
}

TEST(ParseHttpUrl, BoundsTheHost) {
  const std::string label63(63, 'a');
  const std::string host253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  CheckAll({
      {"http://" + label63 + "/", "http " + label63 + " 80 /"},
      {"http://" + label63 + "a/", "Bad URL: the host has a label of more than 63 bytes"},
      {"http://" + host253 + "/", "http " + host253 + " 80 /"},
      {"http://" + host253 + "b/", "Bad URL: the host has more than 253 bytes"},
  });
}

TEST(ParseHttpUrl, RefusesBadPorts) {
  const std::string refusal = "Bad URL: the port is not a number from 1 to 65535";
  CheckAll({
      {"http://host:/", refusal},
      {"http://host:0/", refusal},
      {"http://host:00080/", refusal},
      {"http://host:080/", refusal},
      {"http://host:65536/", refusal},
      {"http://host:99999999999999999999/", refusal},
      {"http://host:-1/", refusal},
      {"http://host:+80/", refusal},
      {"http://host:8o/", refusal},
      {"http://host:80:81/", refusal},
      {"http://[::1]:/", refusal},
      {"http://::1/", "Bad URL: the host is empty"},
  });
}

TEST(ParseHttpUrl, RefusesUserInformationWithoutRepeatingIt) {
  const std::string refusal = "Bad URL: user information is not allowed";
  CheckAll({
      {"http://user@host/", refusal},
      {"http://user:s3cret@host/", refusal},
      {"http://@host/", refusal},
      {"http://user:s3cret@", refusal},
  });
}

TEST(ParseHttpUrl, RefusesFragments) {
  const std::string refusal = "Bad URL: a fragment is not allowed";
  CheckAll({
      {"http://host/#a", refusal},
      {"http://host#", refusal},
      {"http://host/a?b#c", refusal},
  });
}

TEST(ParseHttpUrl, RefusesWhiteSpaceControlAndNonAsciiCharacters) {
  const std::string end = " is white space, a control character or not ASCII";
  CheckAll({
      {" http://host/", "Bad URL: character 1" + end},
      {"http://host/a b", "Bad URL: character 14" + end},
      {"http://ho st/", "Bad URL: character 10" + end},
      {"http://host/\r\nX: y", "Bad URL: character 13" + end},
      {"http://host/\t", "Bad URL: character 13" + end},
      {"http://host/\x7f", "Bad URL: character 13" + end},
      {std::string("http://host/\0a", 14), "Bad URL: character 13" + end},
      {"http://b\xc3\xbc"
       "cher.example/",
       "Bad URL: character 9" + end},
      {"http://host/ ", "Bad URL: character 13" + end},
  });
}

TEST(ParseHttpUrl, RefusesBadPaths) {
  const std::string badCharacter = "Bad URL: the path has a character that is not allowed";
  const std::string badEscape = "Bad URL: the path has a percent sign without two hexadecimal digits";
  CheckAll({
      {"http://host/a\"b", badCharacter},
      {"http://host/<a>", badCharacter},
      {"http://host/a\\b", badCharacter},
      {"http://host/a^b", badCharacter},
      {"http://host/`", badCharacter},
      {"http://host/{a}", badCharacter},
      {"http://host/a|b", badCharacter},
      {"http://host/?[a]", badCharacter},
      {"http://host/%", badEscape},
      {"http://host/%4", badEscape},
      {"http://host/%4g", badEscape},
      {"http://host/%%41", badEscape},
  });
}

TEST(ParseHttpUrl, BoundsTheLength) {
  const std::string start = "http://host";
  const std::string path8181 = "/" + std::string(8192 - start.size() - 1, 'a');
  EXPECT_EQ("http host 80 " + path8181, Parse(start + path8181));
  EXPECT_EQ("Bad URL: it has more than 8192 bytes", Parse(start + path8181 + "a"));
}

}  // namespace

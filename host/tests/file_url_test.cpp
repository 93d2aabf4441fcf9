/*
 * Checks the file URL helpers. file_url puts a token and then the whole path, percent-encoded as
 * one component, after a base, and file_url_path reverses this only when the token segment matches
 * exactly and every escape decodes.
 */
#include "core/file_url.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(FileUrl, EncodesTheWholePathAsOneComponent) {
  EXPECT_EQ(file_url("zel-file://local", "t0k", "/home/me/My Files/ä.pdf"),
            "zel-file://local/t0k/%2Fhome%2Fme%2FMy%20Files%2F%C3%A4.pdf");
  EXPECT_EQ(percent_encode_component("C:\\a b+c#d?e%f&g=h"),
            "C%3A%5Ca%20b%2Bc%23d%3Fe%25f%26g%3Dh");
  // Letters, digits and -_.!~*'() pass through; "/" is encoded so the path stays a single segment.
  EXPECT_EQ(percent_encode_component("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
}

TEST(FileUrl, PathsSurviveTheRoundTrip) {
  for (const std::string path :
       {"/tmp/a b/ü ñ 文件.mp4", "/x/100%.txt", "/x/a+b#c?d", "/x/\x01\xFF", "relative/path"}) {
    const std::string url = file_url("o:", "secret", path);
    // substr(2) drops the base "o:", leaving "/secret/..." as the target.
    EXPECT_EQ(file_url_path(url.substr(2), "secret"), path) << url;
  }
  EXPECT_EQ(file_url_path("/secret/%2Fa%2fb", "secret"), "/a/b") << "either hex case";
  EXPECT_EQ(file_url_path("/secret/a+b", "secret"), "a+b") << "'+' is not a space";
}

TEST(FileUrl, RefusesWrongTokensAndMalformedEscapes) {
  // Refused are a different token, a shortened or lengthened token, a missing leading slash,
  // nothing after the token, truncated or non-hex escapes, and an escape that decodes to a NUL
  // byte.
  const char* refused[] = {
      "/wrong/%2Fetc%2Fpasswd",
      "/secre/%2Fetc",
      "/secretX/%2Fetc",
      "/%2Fetc%2Fpasswd",
      "secret/%2Fetc",
      "/secret",
      "/secret/",
      "/secret/%",
      "/secret/%2",
      "/secret/%zz",
      "/secret/a%00b",
      "/secret/%G0",
  };
  for (const char* target : refused) {
    EXPECT_EQ(file_url_path(target, "secret"), std::nullopt) << target;
  }
  EXPECT_EQ(percent_decode("%4"), std::nullopt);
  EXPECT_EQ(percent_decode("a%20b"), "a b");
}

}  // namespace
}  // namespace zel

/*
 * Holds the embedded web assets against the page build's output directory. The tests check that
 * each built file comes back byte for byte, the naming of the hashed keys, and that lookups are
 * exact. They also check the script hashes each page gets against SHA-256 digests taken here with
 * OpenSSL, and the order in which each page's head links its files. Every test reads the same
 * fixed set from embedded_assets(), so the tests can run in any order.
 */
#include "manifest/embedded_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

namespace brisko::manifest {
namespace {

namespace fs = std::filesystem;

// Keys are "/" followed by the path relative to BRISKO_PAGES_DIST with forward slashes, which is
// the same form the embedded keys use.
std::map<std::string, std::string> built_files() {
  std::map<std::string, std::string> files;
  const fs::path root = BRISKO_PAGES_DIST;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files["/" + fs::relative(item.path(), root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// Builds a content-security-policy hash source: a 32-byte SHA-256 digest encodes to 44 base64
// characters, and with the "'sha256-" prefix and the closing quote that makes the 53 characters
// checked below. The 64-byte buffer holds the 44 characters plus the terminating NUL that
// EVP_EncodeBlock writes.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) +
         "'";
}

TEST(EmbeddedAssets, TwelveFilesEachGivingBackItsExactBytes) {
  const auto files = built_files();
  ASSERT_EQ(files.size(), 12U);
  // Both sides must hold exactly twelve entries. With every built file found below, this means
  // there is no extra embedded key.
  ASSERT_EQ(embedded_assets().size(), 12U);
  for (const auto& [key, bytes] : files) {
    const auto found = find_asset(key);
    ASSERT_TRUE(found.has_value()) << key;
    EXPECT_EQ(*found, bytes) << key;
  }
  std::size_t packed = 0;
  for (const EmbeddedAsset& a : embedded_assets()) packed += a.bytes.size();
  std::size_t plain = 0;
  for (const auto& [key, bytes] : files) plain += bytes.size();
  // The stored bytes are fewer in total than the files, yet find_asset returns the full file
  // bytes, so the stored form is not the plain bytes.
  EXPECT_LT(packed, plain);
}

TEST(EmbeddedAssets, KeysFollowThePageBuildsNaming) {
  const std::regex hashed(
      R"(/assets/(main|settings|terms|inline-notice|link)-[A-Za-z0-9_-]{8}\.(js|css))");
  std::map<std::string, int> per_base;
  for (const EmbeddedAsset& a : embedded_assets()) {
    const std::string key(a.key);
    // The three pages are the only keys not under the hashed naming scheme.
    if (key == "/index.html" || key == "/settings.html" || key == "/terms.html") continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(key, m, hashed)) << key;
    ++per_base[m[1].str() + "." + m[2].str()];
  }
  for (const char* name : {"main.js", "main.css", "settings.js", "settings.css", "terms.js",
                           "terms.css", "inline-notice.js", "inline-notice.css", "link.css"}) {
    // Each base and extension pair occurs exactly once. "link" has only a stylesheet, so no
    // "link.js" is listed.
    EXPECT_EQ(per_base[name], 1) << name;
  }
}

TEST(EmbeddedAssets, OtherKeysAndOtherLetterCasesFindNothing) {
  for (const EmbeddedAsset& a : embedded_assets()) {
    std::string upper(a.key);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A key that uppercasing leaves unchanged is skipped, since looking it up would have to
    // succeed.
    if (upper != a.key) {
      EXPECT_FALSE(find_asset(upper).has_value()) << upper;
    }
    EXPECT_FALSE(find_asset(std::string(a.key) + "/").has_value());
    EXPECT_FALSE(find_asset(std::string(a.key).substr(1)).has_value()) << "no leading slash";
  }
  // Lookup is exact and case-sensitive: an empty key, a bare "/", a missing extension letter or a
  // query suffix all find nothing.
  for (const char* key : {"", "/", "/index", "/index.htm", "/assets/", "/missing.html",
                          "index.html", "/Index.html", "/INDEX.HTML", "/index.html?x=1"}) {
    EXPECT_FALSE(find_asset(key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, ScriptHashesMatchTheServedScriptsInNameOrder) {
  std::vector<std::string> expected;
  // The expected order is the bases sorted by name. Each page must get all four hashes in this
  // same order, not just its own script's hash.
  for (const char* base : {"inline-notice", "main", "settings", "terms"}) {
    for (const EmbeddedAsset& a : embedded_assets()) {
      const std::string key(a.key);
      if (key.starts_with(std::string("/assets/") + base + "-") && key.ends_with(".js")) {
        expected.push_back(sha256_source(*find_asset(key)));
      }
    }
  }
  ASSERT_EQ(expected.size(), 4U);
  for (const char* page : {"/index.html", "/settings.html", "/terms.html"}) {
    const auto hashes = script_hashes_for(page);
    ASSERT_EQ(hashes.size(), 4U) << page;
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(hashes[i], expected[i]);
      EXPECT_EQ(hashes[i].size(), 53U);
    }
  }
  // A stylesheet key and an unknown key both give an empty list.
  EXPECT_TRUE(script_hashes_for("/assets/link.css").empty());
  EXPECT_TRUE(script_hashes_for("/nothing.html").empty());
}

TEST(EmbeddedAssets, PagesLinkTheirFilesInTheirHeadOrder) {
  // Returns the first key with this prefix, a dash and this extension, or an empty string when
  // there is none.
  const auto key_of = [](const std::string& prefix, const std::string& ext) {
    for (const EmbeddedAsset& a : embedded_assets()) {
      if (a.key.starts_with(prefix + "-") && a.key.ends_with(ext)) return std::string(a.key);
    }
    return std::string();
  };
  const std::string notice_js = key_of("/assets/inline-notice", ".js");
  const std::string notice_css = key_of("/assets/inline-notice", ".css");
  const std::string link_css = key_of("/assets/link", ".css");
  const struct {
    const char* page;
    const char* base;
    const char* title;
    bool link;
  } pages[] = {{"/index.html", "main", "<title>Brisko</title>", false},
               {"/settings.html", "settings", "<title>Settings</title>", true},
               {"/terms.html", "terms", "<title>Terms &amp; License</title>", true}};
  for (const auto& p : pages) {
    const std::string html = *find_asset(p.page);
    const std::string script = key_of(std::string("/assets/") + p.base, ".js");
    const std::string sheet = key_of(std::string("/assets/") + p.base, ".css");
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\""), std::string::npos);
    EXPECT_NE(html.find("content=\"width=device-width, initial-scale=1.0\""), std::string::npos);
    EXPECT_NE(html.find(p.title), std::string::npos) << p.page;
    const auto at = [&](const std::string& s) { return html.find(s); };
    const auto script_at = at("<script type=\"module\" crossorigin src=\"" + script + "\">");
    const auto notice_at = at("<link rel=\"stylesheet\" crossorigin href=\"" + notice_css + "\">");
    const auto own_at = at("<link rel=\"stylesheet\" crossorigin href=\"" + sheet + "\">");
    const auto link_at = at("<link rel=\"stylesheet\" crossorigin href=\"" + link_css + "\">");
    ASSERT_NE(script_at, std::string::npos) << p.page;
    // The shared chunk is fetched once, by the import; a preload link fetched it a second time.
    EXPECT_EQ(html.find("modulepreload"), std::string::npos) << p.page;
    // The inline-notice script is never linked from a page, although its stylesheet is.
    EXPECT_EQ(html.find(notice_js), std::string::npos) << p.page;
    ASSERT_NE(notice_at, std::string::npos) << p.page;
    ASSERT_NE(own_at, std::string::npos) << p.page;
    // The notice stylesheet comes before the page's own stylesheet. The shared link stylesheet
    // follows the page's own only on the settings and terms pages, and the index page does not
    // link it.
    EXPECT_LT(notice_at, own_at) << p.page;
    if (p.link) {
      ASSERT_NE(link_at, std::string::npos) << p.page;
      EXPECT_LT(own_at, link_at) << p.page;
    } else {
      EXPECT_EQ(link_at, std::string::npos) << p.page;
    }
    // No inline scripts or styles: every script element has a src.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_EQ(html.find("<style"), std::string::npos);
  }
}

// The extension alone picks the type, so the eight-character hash part does not affect it.
TEST(EmbeddedAssets, ContentTypeFollowsTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/main-12345678.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/main-12345678.css"), "text/css");
}

}  // namespace
}  // namespace brisko::manifest

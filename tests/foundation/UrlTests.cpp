/*
 * Exercises URL parsing and validation, file URL construction, path helpers, percent coding, and
 * base64 round trips. Table cases pair an input with the parts or output expected. parse and
 * isValid must agree. Anything that parses must give its exact input back from absoluteString and
 * reparse to an equal URL. A seeded random loop then feeds arbitrary bytes through the same entry
 * points to check that the same rules hold on input nobody chose.
 */
#include <gtest/gtest.h>

#include <random>

#include "foundation/Base64.h"
#include "foundation/Url.h"

namespace foundation {
namespace {

TEST(URL, ParsesValidReferencesIntoParts) {
    // Port, query and fragment are optional so that an absent part differs from an empty one.
    // "/absolute?" has query "", while the other cases have none.
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    // scheme() lowercases, as "HTTP" becomes "http" and "Ab1+.-" becomes "ab1+.-", while host
    // keeps its case. A colon with no digits gives no port, and user info is dropped from host
    // while bracketed hosts keep their brackets. path() is percent-decoded. In "./a:b" the colon
    // follows a slash, so there is no scheme.
    const Case cases[] = {
        {"https://example.com/a/b.mp3?x=1&y=2#t=3", "https", "example.com", {}, "/a/b.mp3", "x=1&y=2", "t=3"},
        {"HTTP://Example.com:8080", "http", "Example.com", 8080, "", {}, {}},
        {"http://host:/p", "http", "host", {}, "/p", {}, {}},
        {"file:///tmp/a%20b.wav", "file", "", {}, "/tmp/a b.wav", {}, {}},
        {"http://user:pw@[::1]:99/x", "http", "[::1]", 99, "/x", {}, {}},
        {"data:audio/mpeg;base64,SUQz+/==", "data", "", {}, "audio/mpeg;base64,SUQz+/==", {}, {}},
        {"mailto:someone@example.com", "mailto", "", {}, "someone@example.com", {}, {}},
        {"relative/path.mp3", "", "", {}, "relative/path.mp3", {}, {}},
        {"/absolute?", "", "", {}, "/absolute", "", {}},
        {"./a:b", "", "", {}, "./a:b", {}, {}},
        {"Ab1+.-:x", "ab1+.-", "", {}, "x", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_TRUE(URL::isValid(c.text));
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, RejectsInvalidStrings) {
    // Rejected inputs include empty text, spaces, control and non-ASCII bytes, braces, backslash,
    // a second '#', and '<>' in a query. Also rejected are ports too large or with a non-digit,
    // malformed brackets, schemes that are empty or start with a digit, and broken percent
    // escapes. percentDecode passes those escapes through instead (see below).
    const char* cases[] = {
        "",
        "has space.mp3",
        "http://exa mple.com/",
        "http://host:99999/",
        "http://host:123456/",
        "http://host:12a/",
        "http://[::1/",
        "http://[]/",
        "http://[zz::1]/",
        "http://[::1]x/",
        "http://a:b:c/",
        "1http://x",
        ":nope",
        "ht tp://x",
        "a%2",
        "a%zz",
        "http://h/\x01",
        "http://h/\x7f",
        "http://h/\xc3\xa9",
        "http://h/a{b}",
        "http://h/a\\b",
        "http://x/#a#b",
        "http://x/?q=<>",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(URL::parse(text).has_value()) << text;
        EXPECT_FALSE(URL::isValid(text)) << text;
    }
}

TEST(URL, FileURLEncodesPathsAndRoundTrips) {
    struct Case {
        std::filesystem::path path;
        bool isDirectory;
        const char* text;
        const char* decoded;
    };
    // fileURL percent-encodes space, bytes above ASCII, '#', '?' and '%' with uppercase hex, and
    // resolves "." and "..". A directory gains a trailing slash, while path() gives the decoded
    // form.
    const Case cases[] = {
        {"/tmp/a b/\xc3\xbc.mp3", false, "file:///tmp/a%20b/%C3%BC.mp3", "/tmp/a b/\xc3\xbc.mp3"},
        {"/tmp/a#b?c%d", false, "file:///tmp/a%23b%3Fc%25d", "/tmp/a#b?c%d"},
        {"/tmp/../tmp/./x.wav", false, "file:///tmp/x.wav", "/tmp/x.wav"},
        {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        URL url = URL::fileURL(c.path, c.isDirectory);
        EXPECT_EQ(url.absoluteString(), c.text);
        EXPECT_EQ(url.path(), c.decoded);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_FALSE(url.query().has_value());
        EXPECT_EQ(URL::parse(url.absoluteString()), url);
    }
    // A relative path is resolved against the current working directory.
    EXPECT_EQ(URL::fileURL("x/y.wav").path(), (std::filesystem::current_path() / "x/y.wav").string());
}

TEST(URL, PathComponents) {
    struct Case {
        const char* text;
        const char* last;
        const char* extension;
    };
    // A trailing slash is ignored for the last component, and a leading-dot name has no extension.
    // Only the part after the last dot counts, as "gz" shows. No path gives "", the root gives
    // "/", and the query never enters the result.
    const Case cases[] = {
        {"https://h/a/b.mp3?q=1", "b.mp3", "mp3"},
        {"https://h/a/dir/", "dir", ""},
        {"file:///x/.hidden", ".hidden", ""},
        {"file:///a.tar.gz", "a.tar.gz", "gz"},
        {"https://h", "", ""},
        {"https://h/", "/", ""},
        {"file:///a%20b.m4a", "a b.m4a", "m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
    }
}

TEST(URL, AppendingPathComponentKeepsEverythingElse) {
    struct Case {
        const char* base;
        const char* component;
        const char* result;
    };
    // The component is percent-encoded except for '/', as "b c" becomes "b%20c" and "a/b" stays. A
    // slash is inserted only when the base path lacks a trailing one. User info, port, query and
    // fragment are kept in place.
    const Case cases[] = {
        {"http://u:p@h:8/a?q=1#f", "b c", "http://u:p@h:8/a/b%20c?q=1#f"},
        {"file:///tmp/", "x.wav", "file:///tmp/x.wav"},
        {"https://h", "x", "https://h/x"},
        {"rel", "y", "rel/y"},
        {"file:///tmp", "a/b", "file:///tmp/a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URL::parse(c.base)->appendingPathComponent(c.component).absoluteString(), c.result) << c.base;
    }
}

TEST(URL, PercentCodingIgnoresBrokenEscapes) {
    // "%2" at the end lacks a second hex digit and "%zz" is not hex, so both are copied unchanged.
    // percentEncode's second argument lists characters left as they are.
    EXPECT_EQ(URL::percentDecode("a%20b%2"), "a b%2");
    EXPECT_EQ(URL::percentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(URL::percentEncode("a b/c", "/"), "a%20b/c");
}

// Arbitrary bytes (biased towards the characters that steer the parsers)
// never crash URL::parse or base64Decode, whatever parses round-trips, and
// URL::isValid accepts exactly what parses.
TEST(URL, ArbitraryInputNeverCrashesAndAcceptedInputRoundTrips) {
    // A fixed seed makes any failure reproduce on every run.
    std::mt19937 random(12345);
    const std::string interesting = ":/?#[]@%=+Aa0.-_~ \x01\xff";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 24, '\0');
        for (char& c : text) {
            // Inputs are 0 to 23 bytes long. Two times in three a byte comes from interesting,
            // otherwise any of the 256 values.
            c = random() % 3 ? interesting[random() % interesting.size()] : char(random() % 256);
        }
        auto url = URL::parse(text);
        EXPECT_EQ(URL::isValid(text), url.has_value()) << text;
        if (url) {
            EXPECT_EQ(url->absoluteString(), text);
            EXPECT_EQ(URL::parse(url->absoluteString()), url);
            // These results are discarded. The calls only have to return without crashing on
            // whatever parsed.
            url->appendingPathComponent(text);
            url->lastPathComponent();
        }
        base64Decode(text, true);
        if (auto data = base64Decode(text)) {
            // Decoded bytes that are re-encoded and then decoded again must come back unchanged.
            EXPECT_EQ(base64Decode(base64Encode(*data)), data);
        }
    }
}

}  // namespace
}  // namespace foundation

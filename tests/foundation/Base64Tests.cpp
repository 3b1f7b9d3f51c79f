#include <gtest/gtest.h>

#include "foundation/Base64.h"

namespace foundation {
namespace {

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

TEST(Base64, DecodeTable) {
    struct Case {
        const char* text;
        bool ignoreUnknown;
        std::optional<std::string> decoded;  // none: rejected
    };
    const Case cases[] = {
        {"", false, ""},
        {"QQ==", false, "A"},
        {"QUI=", false, "AB"},
        {"QUJD", false, "ABC"},
        {"SGVsbG8sIHdvcmxkIQ==", false, "Hello, world!"},
        {"QQ", false, {}},    // unpadded: strict decoding wants whole quads
        {"QQ=", false, {}},   // short padding
        {"Q===", false, {}},  // too much padding
        {"QUJD====", false, {}},
        {"=QQ=", false, {}},      // padding first
        {"QQ==QQ==", false, {}},  // data after padding
        {"QU JD", false, {}},     // space is not in the alphabet
        {"QUJD\n", false, {}},
        {"Q", true, {}},  // a lone sextet carries no byte
        {"QQ==QQ==", true, {}},
        {"Q===", true, {}},
        {"QU JD\r\n", true, "ABC"},
        {"SGVs\nbG8s\tIHdv*cmxk#IQ==\n", true, "Hello, world!"},
        {"QQ", true, "A"},    // unpadded tail, once unknown characters are allowed
        {"QUJD=", true, {}},  // padding that completes no quad
        {"!!!", true, ""},
        {"/+/+", false, "\xff\xef\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.ignoreUnknown ? " (ignoring unknown)" : ""));
        auto out = base64Decode(c.text, c.ignoreUnknown);
        ASSERT_EQ(out.has_value(), c.decoded.has_value());
        if (out) {
            EXPECT_EQ(*out, bytes(*c.decoded));
        }
    }
}

TEST(Base64, EncodeRoundTripsEveryTailLength) {
    Data data;
    for (int n = 0; n < 40; ++n) {
        auto text = base64Encode(data);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64Decode(text), data) << text;
        data.push_back(uint8_t(n * 37 + 200));
    }
    EXPECT_EQ(base64Encode(bytes("Hello, world!")), "SGVsbG8sIHdvcmxkIQ==");
}

}  // namespace
}  // namespace foundation
